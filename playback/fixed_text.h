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
        mText_ = value.substr(0, Length);
        mText_.resize(Length, ' ');
        return *this;
    }

    operator const std::string&() const { return mText_; }
    const std::string& str() const { return mText_; }

private:
    std::string mText_ = std::string(Length, ' ');
};
