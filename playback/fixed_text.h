#pragma once
// A text field of a fixed number of characters: shorter values are padded with blanks,
// longer ones cut, as the player's alias field has always behaved.
#include <cstddef>
#include <string>

template <std::size_t Length> class FixedText {
public:
    FixedText() = default;
    FixedText(const std::string& value) { *this = value; }

    FixedText& operator=(const std::string& value)
    {
        m_text = value.substr(0, Length);
        m_text.resize(Length, ' ');
        return *this;
    }

    operator const std::string&() const { return m_text; }
    const std::string& str() const { return m_text; }

private:
    std::string m_text = std::string(Length, ' ');
};
