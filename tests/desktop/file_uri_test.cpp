// File URIs as the media controls' OpenUri receives them, and the URL the metadata gives back.
#include "desktop/file_uri.h"

#include <gtest/gtest.h>

namespace {

// An empty path means the URI must be refused.
struct UriCase {
    const char* uri;
    std::optional<std::string> path;
};

TEST(FileUri, OnlyThisMachinesAbsolutePathsDecodedToTheirBytes)
{
    using namespace std::string_literals;
    // Escapes are decoded once, after the host is judged: in "a%20b%2Fc.mid" the %20 becomes a
    // space and the %2F a slash, giving "/tmp/a b/c.mid". An empty host and "localhost" in either
    // case are accepted; a query, a fragment or a broken escape refuses the whole URI.
    const UriCase cases[] = {
        { "file:///tmp/x.wav", "/tmp/x.wav" },
        { "file://localhost/tmp/x.wav", "/tmp/x.wav" },
        { "FILE://LocalHost/tmp/x.wav", "/tmp/x.wav" },
        { "file:/tmp/x.wav", "/tmp/x.wav" },
        { "file:///tmp/a%20b%2Fc.mid", "/tmp/a b/c.mid" },
        { "file:///tmp/%e6%9b%b2.wav", "/tmp/曲.wav" },
        { "file:///tmp/%FF%fe.wav", "/tmp/\xFF\xFE.wav"s }, // not UTF-8: kept as bytes
        { "file:///tmp/曲 1.wav", "/tmp/曲 1.wav" }, // unescaped, as some senders give it
        { "file:///", "/" },
        { "file://tmp/x.wav", std::nullopt }, // a host, not a folder
        { "file://otherhost/tmp/x.wav", std::nullopt },
        { "file://localhost", std::nullopt },
        { "file:x.wav", std::nullopt },
        { "file:", std::nullopt },
        { "file:./x.wav", std::nullopt },
        { "/tmp/x.wav", std::nullopt },
        { "http://localhost/tmp/x.wav", std::nullopt },
        { "fil:///tmp/x.wav", std::nullopt },
        { "file:///tmp/x.wav?raw", std::nullopt },
        { "file:///tmp/x.wav#t=3", std::nullopt },
        { "file:///tmp/x%00.wav", std::nullopt }, // the name would end early
        { "file:///tmp/x%4", std::nullopt },
        { "file:///tmp/x%", std::nullopt },
        { "file:///tmp/x%G0.wav", std::nullopt },
    };
    for (const UriCase& c : cases)
        EXPECT_EQ(desktop::localPathOfFileUri(c.uri), c.path) << c.uri;
}

TEST(FileUri, UrlOfAPathReadsBackToTheSameBytes)
{
    using namespace std::string_literals;
    EXPECT_EQ(desktop::fileUriOfPath("/music/a-b_c.~1/x.wav"), "file:///music/a-b_c.~1/x.wav");
    // These three must be escaped for the way back: a bare # or ? would make the reader refuse the
    // URI, and a bare % would be taken for the start of an escape.
    EXPECT_EQ(desktop::fileUriOfPath("/a b/#?%.mid"), "file:///a%20b/%23%3F%25.mid");
    // Covers bytes that are no valid UTF-8, control characters and URL punctuation. A refusal
    // gives an empty optional, which never equals the path.
    for (const std::string& path : { "/tmp/\xFF\n\x01 曲.wav"s, "/a b/#?%&=+;.mid"s })
        EXPECT_EQ(desktop::localPathOfFileUri(desktop::fileUriOfPath(path)), path) << path;
}

} // namespace
