#pragma once
// A text field of a fixed number of characters, like the player's alias field: shorter values
// are padded with blanks, longer ones cut.
#include <cstddef>
#include <string>

template <std::size_t Length> class FixedText {
public:
    FixedText() = default;
    FixedText(const std::string& value) { *this = value; }

    FixedText& operator=(const std::string& value)
    {
        text_ = value.substr(0, Length);
        text_.resize(Length, ' ');
        return *this;
    }

    operator const std::string&() const { return text_; }
    const std::string& str() const { return text_; }

private:
    std::string text_ = std::string(Length, ' ');
};
