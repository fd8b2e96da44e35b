// The loader script "kestrel.php" that the wizard carries: it runs the uploaded
// SQL files on the store's web server (its text lies in kestrel/resources). Each
// run writes a fresh random key into its copy and sends the key with every
// call, so nobody else who finds the script on the server can run files with it.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// The script as the program carries it (Windows-1251 bytes), key not filled in.
std::string_view LoaderScriptTemplate();

// A fresh key: 32 lower-case hexadecimal digits from the system's random source.
// Throws std::runtime_error when the system gives no random bytes.
std::string NewLoaderKey();

// The script with the key written in. Throws std::invalid_argument for a key
// that is not 32 lower-case hexadecimal digits.
std::string LoaderScript(std::string_view key);

}  // namespace kestrel
