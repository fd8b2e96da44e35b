// File routines of the migrator: whole-file reads, text lines as the templates
// hold them (Windows-1251 bytes, lines ended by CR, LF or CR LF), safe rewrites
// and plain copies that never follow a symbolic link.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamarind {

// The file's bytes. Throws RoadError naming the file.
std::string ReadWholeFile(const std::filesystem::path& file);

// Lines broken at CR, LF or CR LF; a break at the very end adds no empty line.
std::vector<std::string> SplitLines(std::string_view bytes);

// ReadWholeFile + SplitLines. Throws RoadError.
std::vector<std::string> LoadLines(const std::filesystem::path& file);

// Writes each line followed by CR LF. The new text goes to a temporary file in
// the same folder, which then replaces the file, so a failed write leaves the
// old file whole; the file keeps its permission bits. The files are the road's
// output, so the new text is not waited onto the disk. Throws RoadError.
void SaveLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

// Copies the bytes of a regular file onto target, creating or overwriting it.
// Neither side may be a symbolic link. False when the copy failed; error then
// holds the reason (FailureReason).
bool CopyRegularFile(const std::filesystem::path& source, const std::filesystem::path& target,
                     std::string* error = nullptr);

// True when path names a regular file (a link is not followed).
bool IsRegularFile(const std::filesystem::path& path);
// True when path names a folder (a link is not followed).
bool IsFolder(const std::filesystem::path& path);

// "Файл «...»" style quoting of a path for messages.
std::string Quoted(const std::filesystem::path& path);

// The reason for a failed file call (an errno value) in Russian; a link met
// where the routines never follow one is named as such.
std::string FailureReason(int err);

}  // namespace tamarind
