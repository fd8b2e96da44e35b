// The loader script that the wizard carries (kestrel/resources/kestrel.php; the
// staging folder holds it as "kestrel.php"): it runs the uploaded SQL files on
// the store's web server. Each run uploads its copy under a fresh random name,
// writes a fresh random key into it and sends the key with every call, so
// nobody else who finds the script on the server can run files with it, and
// two runs to one store never share a script.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// The script as the program carries it (Windows-1251 bytes), key not filled in.
std::string_view LoaderScriptTemplate();

// A fresh key: 32 lower-case hexadecimal digits from the system's random source.
// Throws std::runtime_error when the system gives no random bytes.
std::string NewLoaderKey();

// A fresh name for a run's copy of the script on the server: "kestrel_" + 32
// lower-case hexadecimal digits + ".php", from the system's random source.
// Throws std::runtime_error when the system gives no random bytes.
std::string NewLoaderName();

// Whether name has the form of NewLoaderName.
bool IsLoaderName(std::string_view name);

// The script with the key written in. Throws std::invalid_argument for a key
// that is not 32 lower-case hexadecimal digits.
std::string LoaderScript(std::string_view key);

}  // namespace kestrel
