// State save and restore of the processor: the blob reader's refusals, the cached blob and
// its refresh, embedded impulse responses, restores from other threads, and the device
// references that reopen a project's device in a library of another order.

#include "irfolder/IrFolder.h"
#include "processor/CabChoice.h"
#include "processor/IrBlobCache.h"
#include "processor/Preferences.h"
#include "processor/StateBlob.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/processor/StateSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <random>
#include <thread>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;
using namespace statetest;
} // namespace

//==============================================================================
TEST (IrBlobCache, KeysAreTheHashAndSizeOfTheBytes)
{
    // A key is the hash in hex, a dash and the byte count in decimal, so three bytes end in "-3".
    // The key function gives no bytes a key too; refusing them is left to the cache.
    EXPECT_EQ (irBlobKey ("abc", 3), "e71fa2190541574b-3");
    EXPECT_EQ (irBlobKey ("", 0), "cbf29ce484222325-0");

    IrBlobCache cache;
    // An empty key is the refusal. No bytes at all and one byte over the bound are both turned
    // away, while a block of exactly maxBytes is taken, so the bound is inclusive.
    EXPECT_EQ (cache.add ({}), "");
    EXPECT_EQ (cache.add (juce::MemoryBlock (IrBlobCache::maxBytes + 1, true)), "");
    const auto largest = cache.add (juce::MemoryBlock (IrBlobCache::maxBytes, true));
    // The size part of the key pins the bound itself: changing maxBytes changes this suffix and
    // fails here.
    EXPECT_TRUE (largest.endsWith ("-39108608"));
    EXPECT_TRUE (cache.contains (largest));
    // The two refused blocks left nothing behind; the one entry is the largest block.
    EXPECT_EQ (cache.entries.size(), 1u);
}

TEST (IrBlobCache, EmbedsEachStoredKeyOnceInTheOrderGiven)
{
    IrBlobCache cache;
    const auto a = cache.add (irBytes (1, 100));
    const auto b = cache.add (irBytes (2, 50));

    // The list runs b, unknown, a, b, a. The unknown key is passed over and the repeats are
    // dropped, which leaves b then a: the order of first mention, not the order in which they were
    // added.
    const auto embedded = cache.buildEmbeddedIrs ({ b, "unknown-1", a, b, a });
    ASSERT_TRUE (embedded.hasType ("EmbeddedIRs"));
    ASSERT_EQ (embedded.getNumChildren(), 2);
    // Hashing the embedded bytes again tells which block each child holds and also shows that the
    // bytes came through whole.
    EXPECT_EQ (irBlobKey (*embedded.getChild (0)["data"].getBinaryData()), b);
    EXPECT_EQ (irBlobKey (*embedded.getChild (1)["data"].getBinaryData()), a);

    // With nothing to embed the result is an invalid tree rather than an empty EmbeddedIRs node,
    // so a caller must test it before appending it.
    EXPECT_FALSE (cache.buildEmbeddedIrs ({ "unknown-1" }).isValid());
}

//==============================================================================
// The reader refuses before the framework's recursive parser runs.
struct XmlCase
{
    const char* name;
    std::string xml;
    bool accepted;
};

// The opens come first and then as many closes, so nested (2) is "<a><a></a></a>" and the
// innermost element sits at depth equal to levels. The open text can be replaced to hide close
// marks inside an attribute.
std::string nested (int levels, const std::string& open = "<a>", const std::string& close = "</a>")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

class PlainXml : public ::testing::TestWithParam<XmlCase> {};

// The check runs on the raw text with the same depth bound the reader uses, so a case fails for
// its form or its depth and not for the framing around it.
TEST_P (PlainXml, AcceptsOnlyTheWrittenSubsetWithinTheDepth)
{
    const auto& c = GetParam();
    EXPECT_EQ (stateblob::isPlainXmlWithin (c.xml.c_str(), stateblob::maxDepth), c.accepted);
}

// The bound is 64 levels, inclusive. The self-closed leaf is inserted at 64 * 3 because each "<a>"
// takes three characters: that offset lies just behind the last open, which puts "<b/>" on level
// 65. The last argument turns each case's name into the test's name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, PlainXml,
    ::testing::Values (
        XmlCase { "header_and_attributes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1 &lt;&amp;&#10;&#x263A;\" y='2'><b/><c z=\"\"></c></a>", true },
        XmlCase { "at_the_depth_bound", nested (64), true },
        XmlCase { "one_level_too_deep", nested (65), false },
        XmlCase { "self_closed_leaf_too_deep", nested (64) .insert (64 * 3, "<b/>"), false },
        XmlCase { "very_deep", nested (100000), false },
        XmlCase { "quoted_close_marks_do_not_close", nested (70, "<a x=\"/>\">"), false },
        XmlCase { "unterminated", "<a><b>", false },
        XmlCase { "close_before_root", "</x><a><b/></a>", false },
        XmlCase { "doctype_with_entities", "<!DOCTYPE a [<!ENTITY e \"<b><b>\">]><a>&e;</a>", false },
        XmlCase { "unknown_entity", "<a x=\"&e;\"/>", false },
        XmlCase { "text_content", "<a>text</a>", false },
        XmlCase { "comment_inside", "<a><!-- --></a>", false },
        XmlCase { "cdata", "<a><![CDATA[<b>]]></a>", false },
        XmlCase { "unquoted_attribute", "<a x=1/>", false },
        XmlCase { "numeric_reference_zero", "<a x=\"&#0;\"/>", false },
        XmlCase { "numeric_reference_too_long", "<a x=\"&#1234567890123;\"/>", false },
        XmlCase { "leading_comment", "<!-- saved --><a/>", true },
        XmlCase { "empty", "", false }),
    [] (const auto& param) { return std::string (param.param.name); });

TEST (StateBlob, WrittenTreesReadBackEquivalent)
{
    // The text holds what XML has to escape, quotes, angle brackets, an ampersand and a line
    // break, next to a character outside ASCII. Any of them lost or changed on the way makes the
    // trees differ.
    juce::ValueTree tree ("Workspace", { { "schema", 1 }, { "text", "a \"quoted\" <value> & more\n\xc3\xa9" } });
    tree.appendChild (juce::ValueTree ("IR", { { "data", juce::var (irBytes (3, 1000)) } }), nullptr);

    const auto blob = stateblob::write (tree);
    // Nine bytes are the framing alone: magic, length and closing zero. More than that means there
    // is text.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    EXPECT_TRUE (treeOf (blob).isEquivalentTo (tree));
}

// Each fault is made from one blob that is first shown to be good, so that a refusal can come only
// from the bytes changed.
TEST (StateBlob, FramingFaultsGiveNoTree)
{
    const auto good = blobFromXml ("<state/>");
    ASSERT_TRUE (treeOf (good).isValid());

    // Overwrites the four length bytes behind the magic in a copy and leaves the text and the
    // blob's real size as they are.
    auto withLength = [&] (juce::uint32 length) {
        auto copy = good;
        std::memcpy (static_cast<char*> (copy.getData()) + 4, &length, 4);
        return copy;
    };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    EXPECT_FALSE (stateblob::read (nullptr, 0).isValid());
    // Eight bytes are the magic and the length with no text behind them.
    EXPECT_FALSE (stateblob::read (good.getData(), 8).isValid());
    EXPECT_FALSE (treeOf (wrongMagic).isValid());
    EXPECT_FALSE (treeOf (withLength (0)).isValid());
    // This length has the top bit set and turns negative when taken as a signed 32-bit number, so
    // it must be refused before it serves as a size.
    EXPECT_FALSE (treeOf (withLength (0x80000000u)).isValid());
    EXPECT_FALSE (treeOf (withLength (4)).isValid());   // text cut inside the element
    EXPECT_TRUE (treeOf (withLength (1000)).isValid()); // the bytes present are read

    // A stray lead byte must not hide a close mark from the depth check.
    juce::String swallowed;
    // The hundred elements are siblings on level two, well within the bound. A reader that took
    // the '<' of each close as part of the character before it would see a hundred nested opens
    // instead.
    for (int i = 0; i < 100; ++i)
        swallowed << "<a x=\"1\">\xc3</a>";
    EXPECT_FALSE (treeOf (blobFromXml ("<r>" + swallowed + "</r>")).isValid());
}

// The text of a blob is UTF-8 by the strict rule or not read at all: the framework's check
// lets overlong forms and surrogates through, which its string functions then misread.
TEST (StateBlob, TextThatIsNotStrictUtf8GivesNoTree)
{
    // The bytes under test go inside an attribute value, where the markup around them stays well
    // formed, so the text encoding is what decides.
    auto blobOfBytes = [] (const std::string& value) { return blobFromBytes ("<state name=\"" + value + "\"/>"); };

    // Strict sequences of three and four bytes must pass; otherwise the refusals below could come
    // from turning away everything outside ASCII.
    EXPECT_TRUE (treeOf (blobOfBytes ("\xe2\x82\xac \xf0\x9f\x8e\xb8")).isValid());
    // In order: three overlong forms, two surrogates, a value above the Unicode range, a five-byte
    // form, a sequence cut off before its last byte, and a continuation byte without a lead.
    for (const std::string bad : { "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf",
                                   "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xe2\x82", "\x80" })
        EXPECT_FALSE (treeOf (blobOfBytes (bad)).isValid()) << juce::String::toHexString (bad.data(), (int) bad.size());
}

//==============================================================================
TEST (State, SaveAndRestoreGiveAnEquivalentTreeAndIdenticalAudio)
{
    // Source and target are separate processors, so whatever the target shows beyond its defaults
    // must have come through the blob.
    auto source = quietProcessor();
    setPlain (*source, "in_trim", 6.0f);
    setPlain (*source, "out_trim", -3.5f);
    setPlain (*source, "reverb_mix", 12.0f);
    setPlain (*source, "comp_ratio", 6.0f);
    source->inputChoice.store (1);

    // A stored register and the active one moved to 2.
    auto snap = source->parameters.copyState();
    // The copy is a tree of its own, so this value goes into the stored register without touching
    // the live state.
    snap.getChildWithProperty ("id", "out_trim").setProperty ("value", 4.0, nullptr);
    source->workspace.loadIntoSnap (3, snap, "Load x");
    source->workspace.switchTo (2);

    const auto saved = blobOf (*source);
    auto target = quietProcessor();
    restore (*target, saved);

    // The target is saved again before anything else happens to it. Comparing the two saves covers
    // the whole tree, while the checks below name the parts that matter most.
    const auto resaved = blobOf (*target);
    const auto expected = treeOf (saved);
    ASSERT_TRUE (expected.isValid());
    EXPECT_TRUE (treeOf (resaved).isEquivalentTo (expected));
    EXPECT_EQ (expected["active"].toString(), "2");
    EXPECT_EQ (expected["input"].toString(), "right");
    EXPECT_EQ (expected["chain"].toString(), "davi");
    EXPECT_EQ (target->inputChoice.load(), 1);
    EXPECT_EQ (target->workspace.activeSnap(), 2);
    EXPECT_TRUE (target->workspace.snapAt (3).stored);
    // The value passes through its normalised form on the way, hence a small tolerance instead of
    // equality.
    EXPECT_NEAR (raw (*target, "in_trim"), 6.0f, 1e-4f);

    const auto input = testSignal (48000);
    // Both are prepared alike and only after the restore, so neither carries sound from earlier
    // blocks into the comparison.
    ProcessorHarness::prepare (*source, 48000.0, 256, 2);
    ProcessorHarness::prepare (*target, 48000.0, 256, 2);
    const auto a = ProcessorHarness::render (*source, input, 256);
    const auto b = ProcessorHarness::render (*target, input, 256);
    ASSERT_EQ (a.output.size(), b.output.size());
    // The samples must be equal with no tolerance: the same state, input and block size leave no
    // room for a difference.
    for (size_t ch = 0; ch < a.output.size(); ++ch)
        EXPECT_EQ (a.output[ch], b.output[ch]) << "channel " << ch;
}

TEST (State, AnIrSharedByThreeReferencesIsEmbeddedOnce)
{
    // The live state and registers 1 and 2 share one key and register 3 has another, so four
    // references must come down to two embedded blocks.
    auto source = quietProcessor();
    const auto shared = irBytes (7, 4000);
    const auto key = source->irBlobCache.add (shared);
    const auto other = source->irBlobCache.add (irBytes (8, 3000));

    // Each register gets its own copy of the state with the given key. The live state is changed
    // in place below.
    auto snapWith = [&] (const juce::String& irKey) {
        auto state = source->parameters.copyState();
        state.setProperty ("cab_ir_user", irKey, nullptr);
        return state;
    };
    source->parameters.state.setProperty ("cab_ir_user", key, nullptr);
    source->workspace.loadIntoSnap (1, snapWith (key), "Load a");
    source->workspace.loadIntoSnap (2, snapWith (key), "Load b");
    source->workspace.loadIntoSnap (3, snapWith (other), "Load c");

    const auto saved = blobOf (*source);
    const auto tree = treeOf (saved);
    const auto embedded = tree.getChildWithName ("EmbeddedIRs");
    // The count walks the whole tree, so a second copy embedded inside a register would show here
    // even though EmbeddedIRs itself still had two children.
    ASSERT_EQ (countOfType (tree, "IR"), 2);
    ASSERT_EQ (embedded.getNumChildren(), 2);
    EXPECT_EQ (*embedded.getChild (0)["data"].getBinaryData(), shared); // met first, in the live state
    EXPECT_EQ (stateblob::write (tree), saved) << "the blob is what the framework writes for its tree";

    auto target = quietProcessor();
    // The target starts without these bytes in use; the restore has to put the embedded blocks
    // into its cache, or the keys in its state would lead nowhere.
    restore (*target, saved);
    EXPECT_TRUE (target->irBlobCache.contains (key));
    EXPECT_TRUE (target->irBlobCache.contains (other));
    EXPECT_EQ (target->parameters.state["cab_ir_user"].toString(), key);
    EXPECT_TRUE (treeOf (blobOf (*target)).isEquivalentTo (tree));
}

TEST (State, AStateWithoutStoredIrBytesEmbedsNothing)
{
    auto source = quietProcessor();
    // The key is written into the state, but its bytes were never added to the cache. Saving then
    // leaves the whole node out and does not write an empty one.
    source->parameters.state.setProperty ("cab_ir_user", "0123456789abcdef-10", nullptr);
    EXPECT_FALSE (treeOf (blobOf (*source)).getChildWithName ("EmbeddedIRs").isValid());
}

//==============================================================================
// Which incoming trees the bass product takes, and which it ignores.
struct RestoreCase
{
    const char* name;
    // Builds the incoming text from the live state of a source processor, given as XML without a
    // header. A plain function pointer is enough since the cases capture nothing.
    juce::String (*xml) (const juce::String& liveState);
    bool applied;
};

// The chain attribute is passed with its leading space, or as an empty string to leave it out,
// because it is joined straight onto the attribute before it.
juce::String workspaceXml (const juce::String& chainAttribute, const juce::String& live)
{
    return "<Workspace schema=\"1\" count=\"4\" active=\"0\" product=\"QMTZ\"" + chainAttribute
           + " input=\"both\"><Live>" + live + "</Live><Snaps/></Workspace>";
}

class RestoreKinds : public ::testing::TestWithParam<RestoreCase> {};

// The source's trim of 9 is the marker: the target reads 9 if the state was taken and keeps its
// own starting value if it was ignored.
TEST_P (RestoreKinds, AppliesOnlyThisProductsStates)
{
    const auto& c = GetParam();
    auto source = quietProcessor();
    setPlain (*source, "in_trim", 9.0f);
    // The header has to go because most cases put this text inside other elements, where an XML
    // declaration is not allowed.
    const auto live = source->parameters.copyState().toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    auto target = quietProcessor();
    const auto before = raw (*target, "in_trim");
    restore (*target, blobFromXml (c.xml (live)));
    EXPECT_NEAR (raw (*target, "in_trim"), c.applied ? 9.0f : before, 1e-4f);
}

// A workspace must name this product's chain, and one that names none is ignored; a bare state
// without a chain is still taken. The element type is swapped in both the open and the close tag,
// so that case stays well formed. In the deep case 70 levels are added below Workspace, Live and
// state, so it passes the bound by the whole text's depth.
INSTANTIATE_TEST_SUITE_P (
    Cases, RestoreKinds,
    ::testing::Values (
        RestoreCase { "workspace_davi", [] (const juce::String& l) { return workspaceXml (" chain=\"davi\"", l); }, true },
        RestoreCase { "workspace_guitar", [] (const juce::String& l) { return workspaceXml (" chain=\"guitar\"", l); }, false },
        RestoreCase { "workspace_without_chain", [] (const juce::String& l) { return workspaceXml ("", l); }, false },
        RestoreCase { "workspace_empty_live", [] (const juce::String&) { return workspaceXml (" chain=\"davi\"", ""); }, false },
        RestoreCase { "live_of_another_type",
                      [] (const juce::String& l) { return workspaceXml (" chain=\"davi\"", l.replace ("<state", "<other").replace ("</state>", "</other>")); },
                      false },
        RestoreCase { "live_too_deep",
                      [] (const juce::String& l) { return workspaceXml (" chain=\"davi\"", l.replace ("</state>", juce::String (nested (70)) + "</state>")); },
                      false },
        RestoreCase { "legacy_bare_state", [] (const juce::String& l) { return l; }, true },
        RestoreCase { "legacy_state_of_the_guitar_chain", [] (const juce::String& l) { return l.replace ("<state", "<state chain=\"guitar\""); }, false },
        RestoreCase { "another_root", [] (const juce::String& l) { return "<Preset>" + l + "</Preset>"; }, false }),
    [] (const auto& param) { return std::string (param.param.name); });

TEST (State, LegacyStateResetsTheRegistersAndIsSavedAsAWorkspace)
{
    auto target = quietProcessor();
    // A register is filled first; without it the check that the restore empties the registers
    // would pass on a new processor anyway.
    target->workspace.loadIntoSnap (1, target->parameters.copyState(), "Load x");
    ASSERT_TRUE (target->workspace.snapAt (1).stored);

    // A copied state has no Workspace around it, which is the older form. Writing it as a blob
    // gives what such a project would hold.
    auto legacy = target->parameters.copyState();
    legacy.getChildWithProperty ("id", "out_trim").setProperty ("value", -7.0, nullptr);
    restore (*target, stateblob::write (legacy));

    EXPECT_NEAR (raw (*target, "out_trim"), -7.0f, 1e-4f);
    EXPECT_FALSE (target->workspace.snapAt (1).stored);
    const auto saved = treeOf (blobOf (*target));
    // The next save is in the current form with the chain named, which a workspace needs to be
    // taken on the way back in.
    EXPECT_TRUE (saved.hasType ("Workspace"));
    EXPECT_EQ (saved["chain"].toString(), "davi");
}

// A host may set any normalised value; a switch keeps it as given (0.3 is "off" but reads 0.3).
// A restore must still leave every parameter reading exactly its saved value, also where the
// saved plain value is the one the parameter already holds.
TEST (State, EveryParameterReadsItsSavedValueWhenTheRestoreReturns)
{
    // Both ways in are tried because a restore from another thread leaves part of its work to a
    // later message. The values must be right when the call returns in either case.
    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "host thread" : "message thread");
        auto processor = quietProcessor();
        auto* tuner = processor->parameters.getParameter ("tuner_on");
        auto* gate = processor->parameters.getParameter ("gate_on");
        auto* trim = processor->parameters.getParameter ("in_trim");
        // 0.3 is still "off" and is saved as such, and 0.8 is "on", so the saved switches have
        // plain values 0 and 1 while the raw readings are neither.
        tuner->setValueNotifyingHost (0.3f);
        gate->setValueNotifyingHost (0.8f);
        trim->setValueNotifyingHost (0.25f);
        const auto saved = blobOf (*processor);

        // The new readings keep both switches on the side they were saved on: 0.4 is off like 0.3,
        // and 0.6 is on like 0.8. A restore that skipped parameters whose plain value is unchanged
        // would leave 0.4 and 0.6 standing.
        tuner->setValueNotifyingHost (0.4f);
        gate->setValueNotifyingHost (0.6f);
        trim->setValueNotifyingHost (0.9f);
        if (fromHostThread)
            std::thread ([&] { restore (*processor, saved); }).join();
        else
            restore (*processor, saved);

        // The switches land on exactly 0 and 1, not on the 0.3 and 0.8 the host had set.
        EXPECT_EQ (tuner->getValue(), 0.0f);
        EXPECT_EQ (gate->getValue(), 1.0f);
        EXPECT_FLOAT_EQ (trim->getValue(), 0.25f);
        // Gives messages posted by the host-thread restore a chance to run while the processor
        // still exists.
        ProcessorHarness::pumpMessages (50);
    }
}

TEST (State, InputNameMustMatchExactly)
{
    auto target = quietProcessor();
    // Each blob is the target's own current save with the input name replaced, so nothing else in
    // it asks for a change.
    auto blobWithInput = [&] (const char* input) {
        auto tree = treeOf (blobOf (*target));
        tree.setProperty ("input", input, nullptr);
        return stateblob::write (tree);
    };

    // The order matters: after "right" the choice is 1, and the misspelt "Right" must leave it
    // there. Had an unknown name fallen back to left, the choice would read 0. The final "left"
    // shows that restores still take effect.
    restore (*target, blobWithInput ("right"));
    EXPECT_EQ (target->inputChoice.load(), 1);
    restore (*target, blobWithInput ("Right"));
    EXPECT_EQ (target->inputChoice.load(), 1);
    restore (*target, blobWithInput ("left"));
    EXPECT_EQ (target->inputChoice.load(), 0);
}

TEST (State, GarbageLeavesStateAndCacheAlone)
{
    auto processor = quietProcessor();
    const auto before = blobOf (*processor);

    // The magic is right and the length says 16, one more than the 14 characters and the literal's
    // zero byte behind it. A length past the end is read up to the bytes present, so it is the
    // text that gets refused.
    const char garbage[] = "VC2!\x10\x00\x00\x00not xml at all";
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    processor->setStateInformation (nullptr, 0);
    // Deep enough that a recursive parser would run out of stack, so the depth has to be refused
    // before parsing.
    restore (*processor, blobFromXml (nested (200000)));

    // The other thread's view is compared first, before the save on this thread gets a chance to
    // renew the cache.
    EXPECT_EQ (cachedBlobOf (*processor), before);
    EXPECT_EQ (blobOf (*processor), before);
}

//==============================================================================
TEST (StateCache, EveryThreadReadsAChangeAtOnce)
{
    auto processor = quietProcessor();
    const auto before = blobOf (*processor);
    // Identical bytes, not just an equivalent tree: saving twice must not look like a change to a
    // host that compares blobs.
    EXPECT_EQ (blobOf (*processor), before); // nothing changed: the same bytes
    EXPECT_EQ (cachedBlobOf (*processor), before);

    // A host automating parameters and saving right away, before any timer has run: from its
    // own thread first, then from the message thread.
    setPlain (*processor, "in_trim", 6.0f);
    setPlain (*processor, "delay_mix", 40.0f);
    // No tick has run since the parameters changed, so the host's read has to notice them by
    // itself.
    const auto fromHost = cachedBlobOf (*processor);
    const auto now = blobOf (*processor);
    EXPECT_NE (fromHost, before);
    // The two saves are compared as trees, which leaves the order of attributes free.
    EXPECT_TRUE (treeOf (fromHost).isEquivalentTo (treeOf (now)));

    // Each blob is also restored into a new processor, which shows that the changed values are
    // really in it and not just that the bytes differ from before.
    for (const auto* blob : { &fromHost, &now })
    {
        auto restored = quietProcessor();
        restore (*restored, *blob);
        EXPECT_NEAR (raw (*restored, "in_trim"), 6.0f, 1e-4f);
        EXPECT_NEAR (raw (*restored, "delay_mix"), 40.0f, 1e-4f);
    }
}

// The timer is stopped and ticks are given by hand, so the interval can be counted exactly.
TEST (StateCache, TimerRefreshesAtMostEveryTenTicks)
{
    auto processor = quietProcessor();
    // Twenty ticks take the cache past whatever the construction left to write and past the
    // ten-tick interval, so the next change may be written at once.
    ProcessorHarness::tick (*processor, 20);
    const auto before = cachedBlobOf (*processor);

    // The input choice is read from the cache as it stands, so it shows when the timer wrote it.
    processor->inputChoice.store (1);
    ProcessorHarness::tick (*processor);
    const auto first = cachedBlobOf (*processor);
    EXPECT_NE (first, before); // the cache was idle for ten ticks: the change goes in at once

    processor->inputChoice.store (0);
    // The tick that wrote the first change starts the count. Nine ticks later the cache must still
    // hold the old choice, and the tenth writes the new one.
    ProcessorHarness::tick (*processor, 9);
    EXPECT_EQ (cachedBlobOf (*processor), first);
    ProcessorHarness::tick (*processor);
    const auto second = cachedBlobOf (*processor);
    EXPECT_NE (second, first);

    // Three more intervals pass without a change, and the bytes must stay the same.
    ProcessorHarness::tick (*processor, 30);
    EXPECT_EQ (cachedBlobOf (*processor), second);
}

TEST (StateCache, RestoreFromAnotherThreadReturnsTheGivenBytesUntilItLands)
{
    // The source's drawn cabinet is in the state, so the one the target asked for when it was
    // made is dropped when it lands after the restore.
    auto source = quietProcessor();
    ProcessorHarness::settleCabinet (*source);
    setPlain (*source, "out_trim", -6.0f);
    const auto given = blobOf (*source);

    // Unlike the source, the target keeps its timer, so its own ticks may come in once messages
    // are pumped below.
    auto target = ProcessorHarness::create();
    std::thread host ([&] { restore (*target, given); });
    host.join();

    // No message has run on this thread yet, so the posted part of the restore is still waiting.
    // Until then both threads get back the very bytes the host gave.
    EXPECT_EQ (blobOf (*target), given);
    EXPECT_EQ (cachedBlobOf (*target), given);
    EXPECT_NEAR (raw (*target, "out_trim"), -6.0f, 1e-4f); // set before the call returned
    // Fifteen ticks are more than the refresh interval, and still the timer must not replace the
    // given bytes with a half-restored state.
    ProcessorHarness::tick (*target, 15);
    EXPECT_EQ (blobOf (*target), given);

    // Now the posted part lands. From here on the blob is written from the processor's own state,
    // so it is compared as a tree and no longer byte for byte.
    ProcessorHarness::pumpMessages (50);
    EXPECT_NEAR (raw (*target, "out_trim"), -6.0f, 1e-4f);
    EXPECT_TRUE (treeOf (blobOf (*target)).isEquivalentTo (treeOf (given)));
}

TEST (StateCache, AStateGivenLaterOnTheMessageThreadWinsOverAPostedOne)
{
    // With the source's drawn cabinet in the states, the target's own is dropped when it lands.
    auto source = quietProcessor();
    ProcessorHarness::settleCabinet (*source);
    setPlain (*source, "out_trim", -6.0f);
    const auto older = blobOf (*source);
    setPlain (*source, "out_trim", 5.0f);
    const auto newer = blobOf (*source);

    auto target = ProcessorHarness::create();
    // The older state comes from another thread and leaves a message waiting. The newer one is
    // then restored on this thread before that message runs.
    std::thread host ([&] { restore (*target, older); });
    host.join();
    restore (*target, newer);
    // The waiting message for the older state runs here. If it were not dropped, the trim would go
    // back from 5 to -6.
    ProcessorHarness::pumpMessages (50);

    EXPECT_NEAR (raw (*target, "out_trim"), 5.0f, 1e-4f);
    EXPECT_TRUE (treeOf (blobOf (*target)).isEquivalentTo (treeOf (newer)));
}

// There is nothing to compare: the test passes if the message runs without touching the processor
// that is gone.
TEST (StateCache, APostedRestoreForADestroyedProcessorDoesNothing)
{
    auto source = quietProcessor();
    const auto given = blobOf (*source);

    auto target = ProcessorHarness::create();
    std::thread host ([&] { restore (*target, given); });
    host.join();
    // Destroyed before any message is pumped, so the posted restore is sure to outlive its
    // processor.
    target.reset();
    ProcessorHarness::pumpMessages (50);
}

//==============================================================================
// Device references against fixture libraries: the state names the device, so a library of
// another order reopens it and a library without it keeps its name.
DeviceList library (std::initializer_list<const char*> names, std::initializer_list<const char*> rigIds = {})
{
    DeviceList list;
    // Rig ids are paired with names by position. A shorter list leaves the remaining devices with
    // the default id, and ids beyond the last name are not used.
    auto rigId = rigIds.begin();
    for (const char* name : names)
    {
        Device device;
        device.name = name;
        device.slotType = 1;
        if (rigId != rigIds.end())
            device.rigId = *rigId++;
        list.add (device);
    }
    return list;
}

const char* const bassAmp = "Greyhound 400";

// The index is a position in the list given. The ticks let the timer notice the chosen device and
// write its name into the state, which a save made right after setting the parameter would lack.
std::unique_ptr<AmpProcessor> processorPlaying (DeviceList devices, int index)
{
    auto processor = quietProcessor();
    processor->adoptDeviceLibrary (std::move (devices));
    setPlain (*processor, "preamp_device", (float) index);
    ProcessorHarness::tick (*processor, 20);
    return processor;
}

TEST (DeviceRefs, ALibraryInAnotherOrderReopensTheSameDeviceWithoutAnUndoEntry)
{
    // The device is at index 3 here and at index 5 in the target's library. A restore that went by
    // the number alone would open "D".
    auto source = processorPlaying (library ({ "A", "B", "C", bassAmp, "D", "E" }), 3);
    // These two are preconditions: without the device playing and its name in the state, the rest
    // would test nothing.
    ASSERT_EQ (source->capturedBlock.selectedName, bassAmp);
    ASSERT_EQ (source->parameters.state["preamp_device_dev"].toString(), bassAmp);
    const auto saved = blobOf (*source);

    auto target = quietProcessor();
    target->adoptDeviceLibrary (library ({ "A", "B", "C", "D", "E", bassAmp }));
    restore (*target, saved);
    ProcessorHarness::tick (*target, 30);

    EXPECT_EQ (raw (*target, "preamp_device"), 5.0f);
    EXPECT_EQ (target->capturedBlock.selectedName, bassAmp);
    EXPECT_EQ (target->capturedBlock.missingDevice, "");
    // No tries are left pending: the device was found, so the search has ended and later ticks do
    // not go on with it.
    EXPECT_EQ (target->deviceRetries, 0);
    EXPECT_EQ (target->parameters.state["preamp_device_dev"].toString(), bassAmp);
    // Moving the index from 3 to 5 follows the library and is not a change by the user, so undo
    // must not offer it.
    EXPECT_TRUE (target->workspace.currentHistory().undo.empty());
}

TEST (DeviceRefs, ReadingTheLibraryAgainFollowsTheDeviceWithoutAnUndoEntry)
{
    auto processor = processorPlaying (library ({ "A", "B", "C", bassAmp, "D", "E" }), 3);
    // Choosing the device may have left entries of its own, so the count is compared with what it
    // was and not with zero.
    const auto undoBefore = processor->workspace.currentHistory().undo.size();
    processor->adoptDeviceLibrary (library ({ "A", "B", "C", "D", "E", bassAmp }));
    ProcessorHarness::tick (*processor, 30);

    EXPECT_EQ (raw (*processor, "preamp_device"), 5.0f);
    EXPECT_EQ (processor->capturedBlock.selectedName, bassAmp);
    EXPECT_EQ (processor->workspace.currentHistory().undo.size(), undoBefore);
}

TEST (DeviceRefs, AMissingDeviceKeepsItsNameThroughASave)
{
    auto source = processorPlaying (library ({ "A", "B", "C", bassAmp }), 3);
    const auto saved = blobOf (*source);

    auto target = quietProcessor();
    // The library has a device at index 3, "D", so the saved number is valid here. It must not be
    // played in place of the missing one.
    target->adoptDeviceLibrary (library ({ "A", "B", "C", "D", "E" }));
    restore (*target, saved);
    // The restore made the first of its 150 tries.
    ProcessorHarness::tick (*target, 148);
    // One try in the restore and 148 in the ticks make 149, which leaves one of the 150. The next
    // tick uses it up and the device is declared missing.
    EXPECT_EQ (target->deviceRetries, 1);
    ProcessorHarness::tick (*target);

    EXPECT_EQ (target->deviceRetries, 0);
    EXPECT_EQ (target->capturedBlock.missingDevice, bassAmp);
    EXPECT_EQ (target->capturedBlock.selectedName, ""); // nothing plays in the amp slot
    EXPECT_TRUE (target->missingFileText().contains (bassAmp));

    const auto resaved = treeOf (blobOf (*target));
    // Live wraps the state, so the properties sit on its first child and not on Live itself.
    const auto live = resaved.getChildWithName ("Live").getChild (0);
    EXPECT_EQ (live["preamp_device_dev"].toString(), bassAmp);

    // ... and the project opened where the device is back finds it again.
    auto later = quietProcessor();
    later->adoptDeviceLibrary (library ({ bassAmp, "A" }));
    // The save made while the device was missing is what gets restored, which shows that the name
    // survives the round trip. The device is now at index 0, so the saved number does not help
    // either.
    restore (*later, stateblob::write (resaved));
    ProcessorHarness::tick (*later, 30);
    EXPECT_EQ (raw (*later, "preamp_device"), 0.0f);
    EXPECT_EQ (later->capturedBlock.selectedName, bassAmp);
}

TEST (DeviceRefs, ADeviceFoundByItsOlderNameIsAcceptedInPlace)
{
    auto source = processorPlaying (library ({ "A", bassAmp }), 1);
    const auto saved = blobOf (*source);

    auto target = quietProcessor();
    // The saved name appears as no device's name but as the third one's rig id, so the match has
    // to go by the id and lead to index 2.
    target->adoptDeviceLibrary (library ({ "A", "B", "Greyhound 400 Mk II" }, { "", "", bassAmp }));
    restore (*target, saved);
    ProcessorHarness::tick (*target, 30);

    EXPECT_EQ (raw (*target, "preamp_device"), 2.0f);
    EXPECT_EQ (target->capturedBlock.selectedName, "Greyhound 400 Mk II");
    // The playing device has another name than the one saved, yet it counts as found: nothing is
    // reported missing and no retries remain.
    EXPECT_EQ (target->capturedBlock.missingDevice, "");
    EXPECT_EQ (target->deviceRetries, 0);
}

TEST (DeviceRefs, ChoosingAnotherDeviceRewritesTheReference)
{
    auto processor = processorPlaying (library ({ "A", "B", bassAmp }), 2);
    // A choice made by the user must replace the stored name. If "Greyhound 400" stayed in the
    // state, the next restore would bring the old device back.
    setPlain (*processor, "preamp_device", 0.0f);
    ProcessorHarness::tick (*processor, 3);
    EXPECT_EQ (processor->parameters.state["preamp_device_dev"].toString(), "A");
}
} // namespace vantrellamp

namespace vantrellamp
{
namespace
{
// The rig the capture player would install for the selected device: one capture and one
// stepped tone whose positions carry these values (and labels; the values when none).
void installSteppedTone (AmpProcessor& processor, const std::vector<std::string>& positions,
                         const std::vector<std::string>& labels = {})
{
    // One capture with one tone is the least that gives the knob something to follow. The file is
    // only named here, and no file is written by the helper.
    ChainItem item;
    item.kind = 0;
    item.models.files.resize (1);
    item.models.files[0].file = "a.nam";
    Tone bass;
    bass.name = "Bass";
    for (std::size_t i = 0; i < positions.size(); ++i)
        bass.positions.push_back (TonePosition { positions[i], i < labels.size() ? labels[i] : positions[i] });
    item.tones = { bass };

    auto& rig = processor.capturedBlock.rig();
    // Cleared before installing, so that steps left from an earlier rig do not mix with these.
    rig.reset();
    rig.install (item, {});
}
} // namespace

TEST (DeviceRefs, AKnobFollowsItsPositionLabelWhenTheRigOrdersItsStepsAnew)
{
    auto source = processorPlaying (library ({ bassAmp }), 0);
    installSteppedTone (*source, { "1", "2", "3", "4", "5" });
    // Five positions lie at 0, 0.25, 0.5, 0.75 and 1, so 0.25 is the second one, "2".
    setPlain (*source, "preamp_meas1", 0.25f);
    ProcessorHarness::tick (*source, 3);
    ASSERT_EQ (source->parameters.state["preamp_meas1_pos"].toString(), "2");
    const auto saved = blobOf (*source);

    auto target = processorPlaying (library ({ bassAmp }), 0);
    // The same count of steps but shifted by one: at 0.25 this rig has "1". Keeping the number
    // would change the sound, so the saved text has to win and move the knob to index 2 of 4,
    // which is 0.5.
    installSteppedTone (*target, { "0", "1", "2", "3", "4" });
    const auto undoBefore = target->workspace.currentHistory().undo.size();
    restore (*target, saved);
    ProcessorHarness::tick (*target, 30);

    EXPECT_FLOAT_EQ (raw (*target, "preamp_meas1"), 0.5f); // "2" is the third of five positions
    EXPECT_EQ (target->parameters.state["preamp_meas1_pos"].toString(), "2");
    EXPECT_EQ (target->deviceRetries, 0);
    EXPECT_EQ (target->workspace.currentHistory().undo.size(), undoBefore);
}

// A stepped tone takes the value text of a position; its label is only what the panel shows.
TEST (DeviceRefs, AKnobMovesAToneByItsPositionsValue)
{
    auto processor = processorPlaying (library ({ bassAmp }), 0);
    installSteppedTone (*processor, { "lo", "mid", "hi" }, { "Low", "Middle", "High" });
    processor->capturedBlock.hasTone = true; // the rig's own tone controls play
    // The far end of three positions is the last, whose value is "hi" and whose label is "High".
    // The two differ in each position here, so mixing them up cannot go unnoticed.
    setPlain (*processor, "preamp_meas1", 1.0f);
    ProcessorHarness::tick (*processor, 3);

    EXPECT_EQ (processor->capturedBlock.rig().toneValues.at ("Bass"), "hi");
    // The state stores the value too and not the label, so a rig that rewords its labels still
    // finds the position.
    EXPECT_EQ (processor->parameters.state["preamp_meas1_pos"].toString(), "hi");
}

//==============================================================================
// The timer's tuner step runs only while someone can see the tuner.
TEST (TimerTuner, RunsWithAnEditorOpenAndTheTunerOnAndTakesTheMenusChoicesAtTheNextTick)
{
    // These are references into preferences shared beyond this test, so their values are noted
    // first and put back at the end.
    auto& reference = TunerPrefs::referenceHzRef (quillmereDaviProduct);
    auto& display = TunerPrefs::displayRef (quillmereDaviProduct);
    const auto savedReference = reference, savedDisplay = display;
    reference = 440;
    display = 0;

    // The processor is made while the reference is 440. The change to 442 comes afterwards, and
    // the tuner's own a4 tells whether a tick has picked it up.
    auto processor = quietProcessor();
    setPlain (*processor, "tuner_on", 1.0f);
    reference = 442;
    ProcessorHarness::tick (*processor);
    EXPECT_EQ (processor->needleTuner.a4, 440.0f) << "no editor, no analysis";

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The editor is open but the tuner off, the second of the two conditions taken by itself.
    setPlain (*processor, "tuner_on", 0.0f);
    ProcessorHarness::tick (*processor);
    EXPECT_EQ (processor->needleTuner.a4, 440.0f) << "the tuner is off";

    setPlain (*processor, "tuner_on", 1.0f);
    ProcessorHarness::tick (*processor);
    EXPECT_EQ (processor->needleTuner.a4, 442.0f);
    // The needle's gate is compared with an amplitude, so the decibels are divided by 20; the
    // strobe's below is a power, hence by 10. A floor of -60 dB would give 0.001 here and 0.000001
    // there.
    EXPECT_DOUBLE_EQ (processor->needleTuner.detector.gate, std::pow (10.0, TunerPrefs::floorDb (quillmereDaviProduct) / 20.0));
    // The needle is the one displayed, so the strobe is left hidden and marked to start afresh
    // when it is shown.
    EXPECT_FALSE (processor->strobeTuner.shown);
    EXPECT_TRUE (processor->strobeTuner.needsReset);

    display = 1;
    ProcessorHarness::tick (*processor);
    EXPECT_TRUE (processor->strobeTuner.shown);
    EXPECT_DOUBLE_EQ (processor->strobeTuner.gatePower, std::pow (10.0, TunerPrefs::floorDb (quillmereDaviProduct) / 10.0));

    // The editor goes before the preferences change back and before the processor it belongs to.
    editor.reset();
    reference = savedReference;
    display = savedDisplay;
}

//==============================================================================
// The cabinet passes every incoming tree goes through.
namespace
{
// Without an opening the property is left out altogether, which is how a state saved before it
// existed looks; a zero would be a recorded row.
juce::ValueTree stateWithCabIr (std::optional<int> opening, double cabIr)
{
    juce::ValueTree state ("state");
    if (opening.has_value())
        state.setProperty ("cab_opening", *opening, nullptr);
    juce::ValueTree parameter ("PARAM");
    parameter.setProperty ("id", "cab_ir", nullptr);
    parameter.setProperty ("value", cabIr, nullptr);
    state.appendChild (parameter, nullptr);
    return state;
}

double cabIrOf (const juce::ValueTree& state)
{
    // The stored value and not the parameter of a processor, so it shows what the migration wrote
    // into the tree.
    return state.getChildWithProperty ("id", "cab_ir")["value"];
}

juce::String rowBaseName (int row)
{
    return juce::String (cabIrTable[(size_t) row].file).upToLastOccurrenceOf (".", false, false);
}
} // namespace

TEST (CabOpening, MovesTheDefaultCabinetOfItsDayToTodaysOnEveryStateOnce)
{
    struct Case
    {
        std::optional<int> opening;
        double cabIr, expected;
    };
    // The opening is the default row recorded with the state. A cabinet equal to it was never
    // chosen and moves to 29; any other value is kept. The row number is rounded before comparing,
    // and halves go to the even side, so 20.5 still counts as row 20.
    const Case cases[] = {
        { 20, 20.5, 29.0 },           // 20.5 rounds to the even 20, the default of its day
        { std::nullopt, 21.0, 29.0 }, // saved before the default was recorded: row 21
        { 20, 21.0, 21.0 },           // a cabinet the user chose stays
        { 29, 21.0, 21.0 },           // already today's default
        { 40, 40.0, 40.0 },           // no such row
    };

    // Nested as a workspace nests its registers.
    juce::ValueTree root ("Workspace"), snaps ("Snaps");
    // Trees are handles to shared nodes: what the migration changes below root can be read through
    // snaps afterwards.
    root.appendChild (snaps, nullptr);
    for (const auto& c : cases)
    {
        juce::ValueTree snap ("Snap");
        snap.appendChild (stateWithCabIr (c.opening, c.cabIr), nullptr);
        snaps.appendChild (snap, nullptr);
    }

    auto processor = quietProcessor();
    processor->migrateCabOpening (root);
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        const auto state = snaps.getChild (i).getChild (0);
        EXPECT_EQ (cabIrOf (state), cases[i].expected);
        // The opening is brought up to 29 in each state, moved or not. That mark is what keeps a
        // second pass from moving a cabinet again.
        EXPECT_EQ ((int) state["cab_opening"], 29);
    }

    // A deep copy is needed here, as a second handle to the same nodes would change along and
    // always compare equal.
    const auto once = root.createCopy();
    processor->migrateCabOpening (root);
    EXPECT_TRUE (root.isEquivalentTo (once));
}

TEST (CabOpening, RenamesTheChannelsCabinetsAndKeepsAUserIrTheNewDefaultCannotReplace)
{
    // Opening and cabinet are both row 21, so this state is on its default and has to move to 29.
    auto state = stateWithCabIr (21, 21.0);
    state.setProperty ("cab_ir_user", "0123456789abcdef-10", nullptr);
    // The user IR carries the name and path of the old default row, which makes it a copy of that
    // default and a candidate for replacing.
    state.setProperty ("cab_ir_name", rowBaseName (21), nullptr);
    state.setProperty ("cab_ir_from", juce::String ("IRs/") + cabIrTable[21].file, nullptr);
    juce::ValueTree channels ("Channels"), first ("channel"), second ("channel");
    first.setProperty ("cabinet", rowBaseName (21), nullptr);
    // A cabinet with a name of its own stands beside the renamed ones, so that renaming too much
    // is noticed.
    second.setProperty ("cabinet", "My Cab", nullptr);
    channels.appendChild (first, nullptr);
    channels.appendChild (second, nullptr);
    channels.setProperty ("cabinet", rowBaseName (21), nullptr);
    state.appendChild (channels, nullptr);

    auto processor = quietProcessor();
    processor->migrateCabOpening (state);

    EXPECT_EQ (cabIrOf (state), 29.0);
    // The name is changed on the Channels node as well as on the channels below it, where it
    // matches the old default.
    EXPECT_EQ (channels["cabinet"].toString(), rowBaseName (29));
    EXPECT_EQ (first["cabinet"].toString(), rowBaseName (29));
    EXPECT_EQ (second["cabinet"].toString(), "My Cab");
    // The bass chain has no factory bytes for row 29, so the user IR is left as it was.
    EXPECT_EQ (state["cab_ir_user"].toString(), "0123456789abcdef-10");
    EXPECT_EQ (state["cab_ir_name"].toString(), rowBaseName (21));
}

TEST (CabOpening, RunsOnAStateTheHostGives)
{
    auto processor = quietProcessor();
    // There is no opening in this text, so row 21 counts as the default of its day. The move to 29
    // must happen on the way in, before the parameter is set.
    restore (*processor, blobFromXml (R"(<state><PARAM id="cab_ir" value="21.0"/></state>)"));
    EXPECT_EQ (raw (*processor, "cab_ir"), 29.0f);
    EXPECT_EQ ((int) processor->parameters.state["cab_opening"], 29);
}

namespace
{
// Files in the user's IR folder for one test, removed afterwards so other tests open empty.
struct UserIrs
{
    UserIrs() : folder (userIrFolder (quillmereDaviProduct.code)) {}
    // The whole folder goes and not just the files added, since files left here would be picked up
    // by processors made in later tests.
    ~UserIrs() { folder.deleteRecursively(); }

    enum Kind
    {
        usable,
        // Longer than what is accepted as an IR, though the audio itself is readable.
        tooLong, // six seconds
        notAudio
    };

    void add (const char* relative, Kind kind)
    {
        auto file = folder.getChildFile (relative);
        // Sub-folders in the relative path are made as needed. A failed assertion leaves this
        // function only, so the test goes on without the file.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::MemoryBlock bytes;
        // The contents depend on the kind alone and not on the extension, so a name like "a.aif"
        // still gets WAV bytes. At 8000 samples a second, 6 * 8000 samples last six seconds and
        // 400 last a twentieth of one.
        if (kind == notAudio)
            bytes.append ("RIFF, but only in name", 22);
        else
            bytes = qdtest::monoWavFile (std::vector<float> (kind == tooLong ? 6 * 8000 : 400, 0.25f), 8000.0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::File folder;
};

struct FallbackCase
{
    const char* name;
    // Paths are relative to the IR folder and written with '/'. The order they are listed in is
    // just the order they are written in.
    std::vector<std::pair<const char*, UserIrs::Kind>> files;
    const char* expectedFrom; // empty: nothing usable
};

class FallbackUserIr : public ::testing::TestWithParam<FallbackCase>
{
};
} // namespace

TEST_P (FallbackUserIr, ANewInstanceOnTheBassChainPlaysTheFirstUsableFile)
{
    UserIrs irs;
    for (const auto& [relative, kind] : GetParam().files)
        irs.add (relative, kind);

    // Made after the files are in place, because a new instance looks for its fallback while it is
    // being constructed.
    auto processor = quietProcessor();
    const auto& state = processor->parameters.state;
    const juce::String expected (GetParam().expectedFrom);
    EXPECT_EQ (state["cab_ir_from"].toString(), expected);
    if (expected.isEmpty())
    {
        // With nothing usable the state must be left without the property, not with an empty key
        // in it.
        EXPECT_FALSE (state.hasProperty ("cab_ir_user"));
        return;
    }

    // The expected path is written with '/', which is not a separator to File on Windows.
    EXPECT_EQ (state["cab_ir_name"].toString(), expected.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false));
    // A key in the state is not enough: its bytes have to be in the cache for the cabinet to play
    // and for the next save to embed them.
    EXPECT_TRUE (processor->irBlobCache.contains (state["cab_ir_user"].toString()));
    const auto choice = processor->cabChoice();
    EXPECT_NE (choice.entry, nullptr);
    EXPECT_EQ (choice.missing, "");
}

// "Z/c.wav" comes before "b.wav" although its name sorts later, since sub-folders are searched
// before the files beside them. The second case fails first in its sub-folder and then on the long
// file before it reaches "b.wav". In the last one "notes.txt" holds good audio and is passed over
// for its extension.
INSTANTIATE_TEST_SUITE_P (
    Folders, FallbackUserIr,
    ::testing::Values (
        FallbackCase { "SubFoldersComeFirst", { { "a.aif", UserIrs::tooLong }, { "b.wav", UserIrs::usable }, { "Z/c.wav", UserIrs::usable } }, "Z/c.wav" },
        FallbackCase { "TooLongAndNotAudioAreSkipped", { { "A/x.wav", UserIrs::notAudio }, { "a.wav", UserIrs::tooLong }, { "b.wav", UserIrs::usable } }, "b.wav" },
        FallbackCase { "NothingUsableChangesNothing", { { "a.wav", UserIrs::tooLong }, { "notes.txt", UserIrs::usable } }, "" }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST (FallbackUserIr, ARestoredStateWithoutAUserIrGetsOneAndAMissingOneStaysMissing)
{
    // Made while the folder is still without files, so the fallback found below comes from the
    // restore and not from the construction.
    auto processor = quietProcessor();
    UserIrs irs;
    irs.add ("b.wav", UserIrs::usable);

    restore (*processor, blobFromXml (R"(<state><PARAM id="cab_ir" value="29.0"/></state>)"));
    // The incoming state names no user IR of its own, so a restore fills the gap just as a new
    // instance does.
    EXPECT_EQ (processor->parameters.state["cab_ir_from"].toString(), "b.wav");
    EXPECT_FALSE (processor->cabIrMissing.load());

    // A project's own IR that this computer lacks is reported, not swapped for another.
    restore (*processor, blobFromXml (R"(<state cab_ir_user="0123456789abcdef-10" cab_ir_name="Far Away">)"
                                      R"(<PARAM id="cab_ir" value="29.0"/></state>)"));
    // "b.wav" is still in the folder and would be usable, yet the project's own key stays, so it
    // can be found again where its bytes are present.
    EXPECT_EQ (processor->parameters.state["cab_ir_user"].toString(), "0123456789abcdef-10");
    // The path written by the first restore is gone, so nothing in the state claims that the
    // missing IR came from "b.wav".
    EXPECT_FALSE (processor->parameters.state.hasProperty ("cab_ir_from"));
    EXPECT_TRUE (processor->cabIrMissing.load()) << "known as soon as the state lands, before any tick";
    // The reference carries the name saved with the IR, as the key alone would tell the user
    // nothing.
    EXPECT_EQ (processor->cabChoice().reference(), "missing:Far Away");
}
} // namespace vantrellamp
