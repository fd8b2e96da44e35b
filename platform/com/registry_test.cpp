/*
 * Runs Registry against real files in temporary folders: writing, looking up and deleting keys,
 * text outside Windows-1251, a path that cannot be a file, and the default location. Values are
 * read back through a second Registry object, so they must have reached the disk.
 */
#include "platform/com/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using platform::Registry;
using platform::RegistryError;
using testsupport::TempDir;

TEST(Registry, KeysWithDefaultValuesLiveInTheFile) {
    TempDir dir;
    const auto file = dir / "registry.ini";
    {
        Registry registry(file);
        EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\AddIn.Test"));
        registry.SetDefaultValue("HKEY_CLASSES_ROOT\\AddIn.Test", "Описание");
        registry.SetDefaultValue("HKEY_CLASSES_ROOT\\AddIn.Test\\Clsid", "{0}");
    }
    Registry again(file);  // read back from the file
    EXPECT_EQ(again.DefaultValue("hkey_classes_root\\addin.test"), "Описание");
    EXPECT_EQ(again.DefaultValue("HKEY_CLASSES_ROOT/AddIn.Test/Clsid/"), "{0}");
    EXPECT_EQ(again.DefaultValue("HKEY_CLASSES_ROOT\\Missing"), std::nullopt);

    // A key with sub-keys is not deleted; deleting what is gone is no error.
    EXPECT_THROW(again.DeleteKey("HKEY_CLASSES_ROOT\\AddIn.Test"), RegistryError);
    // The sub-key goes first; the parent can be deleted only once nothing lies below it.
    EXPECT_TRUE(again.DeleteKey("HKEY_CLASSES_ROOT\\AddIn.Test\\Clsid"));
    EXPECT_TRUE(again.DeleteKey("HKEY_CLASSES_ROOT\\AddIn.Test"));
    EXPECT_FALSE(again.DeleteKey("HKEY_CLASSES_ROOT\\AddIn.Test"));
    EXPECT_TRUE(Registry(file).Keys().empty());
}

TEST(Registry, ValuesKeepCharactersBeyondWindows1251) {
    TempDir dir;
    Registry(dir / "registry.ini").SetDefaultValue("HKEY_CLASSES_ROOT\\X", "/opt/库/😀/lib.so");
    EXPECT_EQ(Registry(dir / "registry.ini").DefaultValue("HKEY_CLASSES_ROOT\\X"), "/opt/库/😀/lib.so");
}

TEST(Registry, AFileThatCannotBeWrittenIsAnError) {
    TempDir dir;
    // A directory stands where the file should be, which fails even for a user whom permission
    // bits do not stop. Construction and write share the block, so either may throw.
    std::filesystem::create_directory(dir / "registry.ini");
    EXPECT_THROW(
        {
            Registry registry(dir / "registry.ini");
            registry.SetDefaultValue("HKEY_CLASSES_ROOT\\X", "1");
        },
        RegistryError);
}

TEST(Registry, DefaultFileIsInTheApplicationDataFolder) {
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // DefaultFile also creates the folder, so the directory check has to follow it.
    EXPECT_EQ(Registry::DefaultFile(), dir / "OrvalisKit" / "registry.ini");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "OrvalisKit"));
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
