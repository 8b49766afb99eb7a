#pragma once
// What the harnesses share: a scratch folder for the files they open, a quiet audio driver and a
// small SoundFont, set up once per process.
#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// Sets the environment (SDL's dummy driver, a private config naming a small SoundFont) and
// makes the scratch folder, on a memory file system where there is one.
void setUpOnce();

const std::string& scratchFolder();

// Replaces `name` in the scratch folder with the bytes; its path.
std::string writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size);

// Sends a command; aborts (a finding) if the reply breaks the buffer contract.
std::uint32_t send(const std::string& command);

} // namespace test_support
