#pragma once
// What the harnesses share: a scratch folder per process, and the check that a run wrote
// nothing outside the places it may write to.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>

namespace fuzz {

// A folder of this process under the system's temporary folder, removed at exit. The process
// works in its "cwd" subfolder from the first call on, so that relative writes land inside.
const std::filesystem::path& ScratchFolder();

// Writes the bytes to a file in the scratch folder and returns its path.
std::filesystem::path WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

// Aborts, naming the path, when the scratch folder holds anything that is neither one of the
// allowed paths nor inside one of the allowed folders; then empties the allowed folders.
void CheckWritesStayedIn(std::initializer_list<std::filesystem::path> allowedFolders,
                         std::initializer_list<std::filesystem::path> allowedFiles);

}  // namespace fuzz

// The libFuzzer entry point each harness defines; the replay program calls the same one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
