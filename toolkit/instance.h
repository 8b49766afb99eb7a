#pragma once
// One player per user and executable: the runtime folder that holds the instance lock, and the
// local socket beside it through which a second start hands its file to the running copy.
#include <string>

namespace toolkit {

// The user's runtime folder whatever the environment says: /run/user/<uid> when it is the
// user's own and private, else /tmp/pokotamu-lite-<uid>, made owner-only. Empty when neither
// can be trusted (then there is no lock and no socket).
std::string instanceFolder();

// Lock and socket of the executable at exePath, in folder: "<folder>/pokotamu-lite-<key>" + suffix.
std::string instanceFile(const std::string& folder, const std::string& exePath, const char* suffix);

// Sends the full path of an existing file to the running copy of this executable and waits for
// its answer that it took it: up to about 2 s to reach it (a first copy may still be starting)
// and 2 s more for the answer. False when nobody took it.
bool handToRunningInstance(const std::string& path);

// From now on, paths handed over by later starts go to onFile on the UI thread, one event each,
// once checked: absolute, a regular file that exists; the sender is answered only then.
// Malformed messages are dropped unread. Connections that say nothing give way to new ones.
// Silently does nothing when the socket cannot be made.
void listenForOtherStarts(void (*onFile)(const std::string& path));

// The message a start sends: the magic, the path's length (4 bytes, big-endian) and its bytes.
std::string handOverMessage(const std::string& path);
inline constexpr std::size_t handOverMaxPath = 4096;

} // namespace toolkit
