#pragma once

// The build's own factory folder as the tests of the factory devices reach it: the folder, its
// device list as the product's library makes it, and a copy in the factory place of the test
// process's own home (never the user's), for a processor to find.

#include "captures/DeviceLibrary.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

namespace vantrellamp::builtfactory
{
inline juce::File folder() { return juce::File (juce::String (QD_FACTORY_FOLDER)); }

inline DeviceList devices()
{
    const auto user = juce::File::createTempFile ("devices");
    (void) user.createDirectory();
    auto list = device::mergeDeviceFolders (2, folder(), user, device::readSetList (folder(), "QuillmereDavi"));
    (void) user.deleteRecursively();
    return list;
}

// Copies the folder where a processor made now looks first; false (with a failure) when that
// place is not inside the test's home or the copy fails.
inline bool install()
{
    const auto target = factoryFolderCandidates ("QuillmereDavi").getFirst();
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    if (! target.isAChildOf (home))
    {
        ADD_FAILURE() << "the factory folder " << target.getFullPathName() << " is not in the test's home";
        return false;
    }
    const bool copied = folder().copyDirectoryTo (target);
    EXPECT_TRUE (copied);
    return copied;
}
} // namespace vantrellamp::builtfactory
