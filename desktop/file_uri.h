#pragma once
// Local file names from file URIs (RFC 8089): the bytes the URI encodes, nothing guessed.
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The absolute path of a `file:` URI naming this machine: an empty host or `localhost`
// (`file:///p`, `file://localhost/p`, `file:/p`). Percent escapes decode to their exact bytes,
// whatever the encoding. Nullopt for any other host, a relative path, a query or fragment, a
// broken escape or an escaped NUL.
std::optional<std::string> localPathOfFileUri(std::string_view uri);

// `file://` and the absolute path, every byte but unreserved ones and '/' percent-encoded.
std::string fileUriOfPath(std::string_view path);

} // namespace desktop
