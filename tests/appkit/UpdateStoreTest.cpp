#include "appkit/UpdateStore.h"

#include "catalogue/Product.h"

#include "tests/appkit/ProductRecord.h"
#include "tests/harness/ChildProcessLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

using vantrellamp::Product;
using vantrellamp::prefs::sharedUpdateStore;
using vantrellamp::prefs::UpdateStore;
using vantrellamp::prefs::updateLockName;
using vantrellamp::prefs::updateSettingsFile;

namespace
{
using qdtest::productWithCode;

juce::File userConfigFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

TEST (UpdateStore, FileLiesInTheProductsFolderOfTheUsersApplicationData)
{
    const auto known = productWithCode ("QuillmereDavi");
    EXPECT_EQ (updateSettingsFile (known), userConfigFolder().getChildFile ("Brackenfold/Riri/Quillmere Davi/update.settings"));

   #if JUCE_LINUX || JUCE_BSD
    // ~/.config on Linux; the test's own home stands in for the user's.
    EXPECT_EQ (updateSettingsFile (known),
               juce::File ("~").getChildFile (".config/Brackenfold/Riri/Quillmere Davi/update.settings"));
   #endif

    // A code the catalogue does not hold names the folder itself.
    const auto unknown = productWithCode ("NoSuchProduct");
    EXPECT_EQ (updateSettingsFile (unknown), userConfigFolder().getChildFile ("Brackenfold/Riri/NoSuchProduct/update.settings"));
}

TEST (UpdateStore, ProcessorsOfOneProductShareOneStoreAndOthersHaveTheirOwn)
{
    // Two records with the same code, as two processors of the product hold them.
    const auto first = productWithCode ("QuillmereDavi");
    const auto second = productWithCode ("QuillmereDavi");
    const auto other = productWithCode ("StoreProbeOther");

    const auto a = sharedUpdateStore (first);
    const auto b = sharedUpdateStore (second);
    const auto c = sharedUpdateStore (other);

    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (a->properties.getFile(), updateSettingsFile (first));
    EXPECT_NE (c.get(), a.get());
    EXPECT_EQ (c->properties.getFile(), updateSettingsFile (other));
    EXPECT_NE (c->properties.getFile(), a->properties.getFile());
}

// Tests that write use codes of their own, so that no two of them share a file even when
// they run in one process.
TEST (UpdateStore, WithNoFileAutoCheckIsOnAndNothingWasSeen)
{
    const auto product = productWithCode ("StoreProbeFresh");
    const auto store = sharedUpdateStore (product);

    EXPECT_FALSE (updateSettingsFile (product).exists());
    EXPECT_TRUE (store->properties.getBoolValue ("updateAutoCheck", true));
    EXPECT_EQ (store->properties.getValue ("updateLastSeenLatest"), juce::String());
    EXPECT_FALSE (store->properties.containsKey ("updateLastCheckEpoch"));

    // Reading creates nothing; the first save makes the folders and the file, as XML.
    EXPECT_FALSE (updateSettingsFile (product).getParentDirectory().exists());
    store->properties.setValue ("updateLastSeenLatest", "1.2.0");
    ASSERT_TRUE (store->properties.saveIfNeeded());

    const auto xml = juce::parseXML (updateSettingsFile (product));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
}

TEST (UpdateStore, AfterTheLastHolderIsGoneTheNextCallMakesANewStoreThatReadsTheFile)
{
    const auto product = productWithCode ("StoreProbeRenewed");
    std::weak_ptr<UpdateStore> old;

    {
        auto store = sharedUpdateStore (product);
        old = store;
        // Not saved by hand: the store's end saves what is outstanding.
        store->properties.setValue ("updateLastSeenLatest", "1.2.0");
        store->properties.setValue ("updateAutoCheck", false);
    }

    EXPECT_TRUE (old.expired());

    const auto fresh = sharedUpdateStore (product);
    EXPECT_EQ (fresh->properties.getValue ("updateLastSeenLatest"), "1.2.0");
    EXPECT_FALSE (fresh->properties.getBoolValue ("updateAutoCheck", true));

    // Keys are told apart by their case.
    EXPECT_EQ (fresh->properties.getValue ("updatelastseenlatest"), juce::String());
}

TEST (UpdateStore, LockNameHashesTheLowerCasedPathByCodePoint)
{
   #if JUCE_WINDOWS
    const auto path = juce::String::fromUTF8 ("C:\\Users\\Someone\\AppData\\Roaming\\Brackenfold\\Riri\\Quillmère Davi\\update.settings");
   #else
    const auto path = juce::String::fromUTF8 ("/home/Someone/.config/Brackenfold/Riri/Quillmère Davi/update.settings");
   #endif

    // hash = hash * 101 + c over the code points of the lower-cased text, wrapping at 2^64,
    // written in lower-case hexadecimal without leading zeros.
    std::uint64_t hash = 0;
    for (const auto c : path.toLowerCase())
        hash = hash * 101u + (std::uint64_t) c;

    std::string hex;
    for (auto h = hash; h != 0; h >>= 4)
        hex.insert (hex.begin(), "0123456789abcdef"[h & 15]);

    EXPECT_EQ (updateLockName (juce::File (path)), juce::String ("tollvane.update.") + hex.c_str());

    // Other letter case, same lock; another path, another lock.
    EXPECT_EQ (updateLockName (juce::File (path.toUpperCase())), updateLockName (juce::File (path)));
    EXPECT_NE (updateLockName (juce::File (path.replace ("update", "other"))), updateLockName (juce::File (path)));
}

TEST (UpdateStore, TheLockNameFollowsTheFileOfTheProduct)
{
    const auto known = updateSettingsFile (productWithCode ("QuillmereDavi"));
    const auto unknown = updateSettingsFile (productWithCode ("NoSuchProduct"));

    EXPECT_TRUE (updateLockName (known).startsWith ("tollvane.update."));
    EXPECT_NE (updateLockName (known), updateLockName (unknown));
}

using qdtest::readLine;

TEST (UpdateStore, ASaveWaitsWhileAnotherProcessHoldsTheLock)
{
    const auto product = productWithCode ("StoreProbeLocked");
    const auto file = updateSettingsFile (product);
    const auto store = sharedUpdateStore (product);
    const auto release = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("release-the-lock");
    ASSERT_FALSE (file.exists());

    // The other process names the lock after the upper-cased path; the store must collide
    // with it all the same.
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { QD_APPKIT_LOCK_HOLDER,
                                                   updateLockName (juce::File (file.getFullPathName().toUpperCase())),
                                                   file.getFullPathName(), release.getFullPathName() },
                               juce::ChildProcess::wantStdOut));
    ASSERT_EQ (readLine (holder), "locked");

    store->properties.setValue ("updateLastCheckEpoch", "1764600000000");
    std::atomic<bool> saved { false };
    std::thread saver ([&] { saved = store->properties.saveIfNeeded(); });

    // Time for an unguarded save to reach the disk; the holder watches for it.
    juce::Thread::sleep (300);
    EXPECT_FALSE (saved);
    ASSERT_TRUE (release.create().wasOk());

    EXPECT_EQ (readLine (holder), "untouched");
    saver.join();
    EXPECT_TRUE (saved);
    EXPECT_TRUE (holder.waitForProcessToFinish (10000));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    const auto* value = xml->getChildByAttribute ("name", "updateLastCheckEpoch");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getStringAttribute ("val"), "1764600000000");
}
} // namespace
