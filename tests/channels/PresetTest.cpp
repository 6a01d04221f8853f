// Presets over the product's processor, one scenario per row: what counts as a changed sound,
// loading as one undo step, refused files, renaming, names that are not file names, a save
// that cannot write; and the one-line text of the diagnostic log.

#include "channels/Presets.h"
#include "catalogue/Product.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/channels/CabRenderDouble.h"
#include "tests/channels/ChannelFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace channeltest
{
namespace
{
using vantrellamp::channels::Presets;
using vantrellamp::channels::oneLineText;
using vantrellamp::channels::savePreset;

// The scenario that selects this index needs a rig that starts on another channel; otherwise the
// selection would change nothing.
constexpr int clean = 0;

// The setup every scenario gets. The rig is declared before the presets because Presets is built
// from the rig's processor and channels, and members are destroyed in reverse order, so the
// presets go first. Swapping the two would hand Presets a rig that is not built yet.
struct PresetRig
{
    // The body runs after both members are built, so Presets already exists while the cabinet
    // lands.
    PresetRig()
    {
        // The construction's drawn cabinet lands first, so the sound holds still.
        cabtest::settle (rig.processor());
    }

    AmpProcessor& processor() { return rig.processor(); }
    // Asks Presets for the path instead of putting it together here, so a test looks at the same
    // file that the name leads to. A name with no legal form gives an empty juce::File.
    juce::File fileOf (const juce::String& name) const { return presets.presetFile (presets.fileSuffix().second, name); }

    ProductRig rig;
    Presets presets { rig.processor(), rig.channels() };
};

// Picks a value clearly away from the present one, in real units as hostWrite takes them. A
// normalised value above 0.5 goes to 0.2, any other to 0.8, so the target lies at least 0.3 of the
// range away. The id must belong to a parameter, as the pointer is used unchecked.
float otherValue (AmpProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue() > 0.5f ? 0.2f : 0.8f);
}

// A hand-edited copy of the Warm preset under another name.
void writeEdited (PresetRig& r, const juce::String& name, const std::function<juce::String (juce::String)>& edit)
{
    // Warm is saved anew on each call, so the edit starts from the sound of that moment and Warm
    // becomes the current preset. A failed ASSERT returns from this helper only; the scenario that
    // called it goes on.
    ASSERT_TRUE (savePreset (r.presets, "Warm"));
    ASSERT_TRUE (r.fileOf (name).replaceWithText (edit (r.fileOf ("Warm").loadFileAsString())));
}

// A refused load must leave no trace: the same parameter state, no new undo step and no counted
// change. Everything is recorded before the attempt and compared after it.
void expectRefused (PresetRig& r, const juce::String& name)
{
    auto& workspace = r.processor().workspace;
    // copyState gives a separate copy, so the comparison below is not fooled by the live state
    // changing under it.
    const auto before = r.processor().parameters.copyState();
    const auto undo = workspace.currentHistory().undo.size();
    const auto changes = workspace.changeCount();

    EXPECT_FALSE (r.presets.loadPreset (name));
    EXPECT_TRUE (r.processor().parameters.copyState().isEquivalentTo (before));
    EXPECT_EQ (workspace.currentHistory().undo.size(), undo);
    EXPECT_EQ (workspace.changeCount(), changes);
}

// One row of the table: a body that works on its rig and reports through the gtest macros.
struct Scenario
{
    // Becomes the last part of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void (PresetRig&)> run;
};

// The steps within a row depend on their order, since saving, loading and renaming each set the
// current preset that later steps rely on.
const std::vector<Scenario> scenarios {
    { "ASavedSoundLeftAloneIsUnchanged", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         EXPECT_FALSE (r.presets.soundChanged());
         EXPECT_EQ (r.presets.currentPresetName(), "Warm");
         EXPECT_TRUE (r.presets.presetExists ("Warm"));
         // Saving brings the workspace's saved mark up to its change count, which is how unsaved
         // work is told apart.
         EXPECT_EQ (r.processor().workspace.savedChangeCount, r.processor().workspace.changeCount());

         // The framework's own XML text, its declaration first and CR LF line ends.
         const auto text = r.fileOf ("Warm").loadFileAsString();
         EXPECT_TRUE (text.startsWith ("<?xml")) << text.substring (0, 40);
         EXPECT_TRUE (text.contains ("\r\n"));
         // parseXML returns null for text that is not well formed, so the pointer is asserted
         // before its attributes are read.
         const auto xml = juce::parseXML (text);
         ASSERT_NE (xml, nullptr);
         // The refusal scenarios below search the saved text for exactly this attribute, so a
         // change in how it is written breaks their edits too.
         EXPECT_EQ (xml->getStringAttribute ("chain"), "davi");
         EXPECT_EQ (xml->getStringAttribute ("product"), "QuillmereDavi");
         EXPECT_NE (xml->getChildByName ("EmbeddedIRs"), nullptr) << "the drawn cabinet travels inside";
         EXPECT_EQ (xml->getChildByName ("underwater")->getStringAttribute ("preset"), "Warm");
     } },
    { "TheInputTrimIsNoPartOfTheSound", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         hostWrite (r.processor(), "in_trim", 6.0f);
         EXPECT_FALSE (r.presets.soundChanged());
     } },
    { "TheGainChangesTheSoundAndSetBackExactlyItIsTheSavedOneAgain", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         // Read before the move so that the very same float can be written back.
         const float saved = realValue (r.processor(), "preamp_gain");
         hostWrite (r.processor(), "preamp_gain", otherValue (r.processor(), "preamp_gain"));
         EXPECT_TRUE (r.presets.soundChanged());
         hostWrite (r.processor(), "preamp_gain", saved);
         // Two writes have happened by now, yet the sound counts as unchanged: the answer comes
         // from comparing sounds, not from counting edits.
         EXPECT_FALSE (r.presets.soundChanged());
     } },
    { "AnotherChannelIsAnotherSound", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         // No parameter is written by hand here; choosing the channel is enough to make the sound
         // differ.
         r.rig.engine().selectChannel (clean);
         EXPECT_TRUE (r.presets.soundChanged());
     } },
    { "LoadingIsOneUndoStepThatKeepsTheTrimAndTheSmoothing", [] (PresetRig& r) {
         auto& p = r.processor();
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         const float savedGain = realValue (p, "preamp_gain");
         const float gain = otherValue (p, "preamp_gain");
         const float trim = 4.5f;
         const float smooth = otherValue (p, "preamp_smooth");
         // All three parameters leave their saved values, but only the gain is expected to return
         // with the load. The trim and the smoothing must keep what is written here.
         hostWrite (p, "preamp_gain", gain);
         hostWrite (p, "in_trim", trim);
         hostWrite (p, "preamp_smooth", smooth);

         ASSERT_TRUE (r.presets.loadPreset ("Warm"));
         EXPECT_NEAR (realValue (p, "preamp_gain"), savedGain, 1.0e-5f);
         EXPECT_NEAR (realValue (p, "in_trim"), trim, 1.0e-5f);
         EXPECT_NEAR (realValue (p, "preamp_smooth"), smooth, 1.0e-5f);
         EXPECT_FALSE (r.presets.soundChanged());
         EXPECT_EQ (r.presets.currentPresetName(), "Warm");
         // A load counts as a saved state, just as a save does.
         EXPECT_EQ (p.workspace.savedChangeCount, p.workspace.changeCount());

         // Undoing that one step gives back the sound from before the load.
         const auto& undo = p.workspace.currentHistory().undo;
         // Guards the back() calls below, which are undefined on an empty list.
         ASSERT_FALSE (undo.empty());
         EXPECT_EQ (undo.back().label, "Load Warm");
         // The step holds the state from before the load, so the gain found in it is the moved one
         // and not the one in Warm.
         const auto before = undo.back().state.getChildWithProperty ("id", "preamp_gain");
         EXPECT_NEAR ((float) before.getProperty ("value"), gain, 1.0e-5f);
     } },
    { "APresetOfTheGuitarChainIsRefused", [] (PresetRig& r) {
         // If the searched text were absent, replace would return the preset unedited, the load
         // would succeed and expectRefused would fail, so a stale edit cannot pass unnoticed.
         writeEdited (r, "Axe", [] (juce::String text) { return text.replace ("chain=\"davi\"", "chain=\"guitar\""); });
         // Moves the live gain away from the value in the file. Without this the state would match
         // the preset anyway, and a load that wrongly went through would not show in the
         // comparison.
         hostWrite (r.processor(), "preamp_gain", otherValue (r.processor(), "preamp_gain"));
         expectRefused (r, "Axe");
     } },
    { "APresetThatNamesNoChainIsRefused", [] (PresetRig& r) {
         // Takes the attribute out altogether: a missing chain is refused just like a wrong one.
         writeEdited (r, "Bare", [] (juce::String text) { return text.replace ("chain=\"davi\"", ""); });
         hostWrite (r.processor(), "preamp_gain", otherValue (r.processor(), "preamp_gain"));
         expectRefused (r, "Bare");
     } },
    { "APresetWithADoctypeOrAnotherRootIsRefused", [] (PresetRig& r) {
         // Puts the DOCTYPE right behind the XML declaration, where it is legal. The edit does not
         // refer to the entity it declares, so the DOCTYPE alone has to cause the refusal.
         writeEdited (r, "Entities", [] (juce::String text) {
             return text.replace ("?>", "?>\r\n<!DOCTYPE state [<!ENTITY e \"x\">]>");
         });
         expectRefused (r, "Entities");
         // Opening and closing tag are renamed together, which keeps the XML well formed; only the
         // root's name is left as a reason to refuse.
         writeEdited (r, "Other", [] (juce::String text) { return text.replace ("<state ", "<stuff ").replace ("</state>", "</stuff>"); });
         expectRefused (r, "Other");
         // A name without a file is refused in the same traceless way.
         expectRefused (r, "Nobody saved this");
     } },
    { "RenamingOntoAnExistingPresetIsRefused", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         // The second save makes Cold the current preset, so the renames below act on Cold.
         ASSERT_TRUE (savePreset (r.presets, "Cold"));
         EXPECT_FALSE (r.presets.renameCurrent ("Warm"));
         EXPECT_TRUE (r.fileOf ("Warm").existsAsFile());
         EXPECT_TRUE (r.fileOf ("Cold").existsAsFile());
         EXPECT_EQ (r.presets.currentPresetName(), "Cold");

         EXPECT_TRUE (r.presets.renameCurrent ("Hot"));
         // exists() also covers directories, so nothing at all may be left under the old name.
         EXPECT_FALSE (r.fileOf ("Cold").exists());
         EXPECT_TRUE (r.fileOf ("Hot").existsAsFile());
         EXPECT_EQ (r.presets.currentPresetName(), "Hot");
         // Renaming moves the file and the name but leaves the saved sound as the reference.
         EXPECT_FALSE (r.presets.soundChanged());
     } },
    { "ANameThatIsNoFileNameIsSavedUnderItsLegalForm", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Deep/Round"));
         const auto file = r.fileOf ("Deep/Round");
         EXPECT_EQ (file.getParentDirectory(), vantrellamp::channels::presetsFolder ("QuillmereDavi"));
         // createLegalFileName drops the slash, so the file is DeepRound.quillmeredavi.
         EXPECT_EQ (file.getFileName(), juce::File::createLegalFileName ("Deep/Round") + ".quillmeredavi");
         EXPECT_TRUE (file.existsAsFile());
         // The preset keeps the name as typed; only the file name is cleaned. Loading by the typed
         // name works because it goes through the same mapping.
         EXPECT_EQ (r.presets.currentPresetName(), "Deep/Round");
         EXPECT_TRUE (r.presets.loadPreset ("Deep/Round"));
     } },
    { "NamesOfAHomeOrAnAbsoluteFormStayInTheFolder", [] (PresetRig& r) {
         const auto folder = vantrellamp::channels::presetsFolder ("QuillmereDavi");
         const auto cwd = juce::File::getCurrentWorkingDirectory();
         const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
         // On POSIX systems JUCE takes a path that begins with a slash or a tilde as absolute, so
         // joining such a name to the folder uncleaned would lead out of it.
         for (const juce::String name : { "~", "~evil", "~root/x", "/tmp/abs", "~/x" })
         {
             SCOPED_TRACE (name.toStdString());
             const auto file = r.fileOf (name);
             EXPECT_EQ (file.getParentDirectory(), folder);
             ASSERT_TRUE (savePreset (r.presets, name));
             EXPECT_TRUE (file.existsAsFile());
             EXPECT_TRUE (r.presets.presetExists (name));
             EXPECT_TRUE (r.presets.loadPreset (name));
         }
         // The two places a stray file would most likely reach: the working directory for a
         // relative path, the home folder for a tilde. The search does not descend into
         // subfolders.
         for (const auto& outside : { cwd, home })
             EXPECT_EQ (outside.findChildFiles (juce::File::findFiles, false, "*.quillmeredavi").size(), 0)
                 << outside.getFullPathName();

         // A rename to such a name keeps the preset in the folder.
         ASSERT_TRUE (savePreset (r.presets, "Inside"));
         EXPECT_TRUE (r.presets.renameCurrent ("~moved"));
         EXPECT_TRUE (r.fileOf ("~moved").existsAsFile());
         EXPECT_EQ (r.fileOf ("~moved").getParentDirectory(), folder);
     } },
    { "ANameWithNoLegalFormIsRefusedAndNothingIsWritten", [] (PresetRig& r) {
         const auto folder = vantrellamp::channels::presetsFolder ("QuillmereDavi");
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         // Counted after Warm is saved, so the number already includes it.
         const auto before = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size();
         // These are names that lose every character when cleaned, names that are blank, and names
         // that begin with a dot, before or after cleaning.
         for (const juce::String name : { "///", "", "   ", "\\::", ".hidden", "..", "./x" })
         {
             SCOPED_TRACE (name.toStdString());
             EXPECT_FALSE (vantrellamp::channels::Presets::usableName (name));
             EXPECT_EQ (r.fileOf (name), juce::File());
             EXPECT_FALSE (savePreset (r.presets, name));
             EXPECT_FALSE (r.presets.presetExists (name));
             EXPECT_FALSE (r.presets.loadPreset (name));
             // Warm is current at this point, so the refusal comes from the new name and not from
             // a lack of something to rename.
             EXPECT_FALSE (r.presets.renameCurrent (name));
         }
         // Directories are counted here but not in the first count, so a folder made from one of
         // the names would show up as well. This relies on the presets folder holding no
         // directories at the start.
         EXPECT_EQ (folder.findChildFiles (juce::File::findFiles | juce::File::findDirectories, false, "*",
                                           juce::File::FollowSymlinks::no).size(), before);
         EXPECT_EQ (r.presets.currentPresetName(), "Warm");
         EXPECT_TRUE (r.fileOf ("Warm").existsAsFile());
     } },
    { "ValuesNoParameterCanHoldAreRepairedOnLoad", [] (PresetRig& r) {
         // The texts that are not finite come back as 0, even the negative infinity; 1e9 is finite
         // but too large and comes back as 24.
         const std::pair<const char*, float> cases[] = { { "nan", 0.0f }, { "-inf", 0.0f }, { "1e9", 24.0f } };
         for (const auto& [text, expected] : cases)
         {
             SCOPED_TRACE (text);
             // A structured binding cannot be captured by name before C++20, so the pointer is
             // copied through an initialiser.
             writeEdited (r, "Odd", [text = text] (juce::String preset) {
                 auto xml = juce::parseXML (preset);
                 for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                     if (param->getStringAttribute ("id") == "out_trim")
                         param->setAttribute ("value", text);
                 return xml->toString();
             });
             ASSERT_TRUE (r.presets.loadPreset ("Odd"));
             // The repaired value is checked as the normalised value, as the real value and in the
             // state tree, because a bad number could linger in one of them while the others look
             // right.
             auto* trim = r.processor().parameters.getParameter ("out_trim");
             EXPECT_FLOAT_EQ (trim->getValue(), trim->convertTo0to1 (expected));
             EXPECT_FLOAT_EQ (realValue (r.processor(), "out_trim"), expected);
             const auto saved = r.processor().parameters.copyState().getChildWithProperty ("id", "out_trim");
             EXPECT_FLOAT_EQ ((float) (double) saved["value"], expected);
         }
     } },
    { "APresetWhoseTextIsNotStrictUtf8IsRefused", [] (PresetRig& r) {
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         // The edit has to happen on raw bytes, because the sequences below are not valid text.
         juce::MemoryBlock bytes;
         ASSERT_TRUE (r.fileOf ("Warm").loadFileAsData (bytes));
         auto text = bytes.toString().toStdString();
         // The insertion point lies inside the root's start tag, so each bad sequence arrives as
         // the value of an extra attribute while the chain stays correct and gives no reason to
         // refuse.
         const auto at = text.find ("chain=\"davi\"");
         ASSERT_NE (at, std::string::npos);
         for (const std::string bad : { "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
         {
             // A fresh copy each round, so that every file holds one bad sequence only.
             auto edited = text;
             edited.insert (at, "x=\"" + bad + "\" ");
             ASSERT_TRUE (r.fileOf ("Bad").replaceWithData (edited.data(), edited.size()));
             expectRefused (r, "Bad");
         }
     } },
    { "ASaveThatCannotWriteKeepsTheCurrentPreset", [] (PresetRig& r) {
         auto& workspace = r.processor().workspace;
         ASSERT_TRUE (savePreset (r.presets, "Warm"));
         const auto sound = r.rig.channels().findLineupNode().getProperty ("presetSound").toString();

         // A file where the folder should be.
         const auto folder = vantrellamp::channels::presetsFolder ("QuillmereDavi");
         ASSERT_TRUE (folder.deleteRecursively());
         ASSERT_TRUE (folder.replaceWithText ("in the way"));
         // Makes a real unsaved change first, so a failed save that still moved the saved mark or
         // the saved sound would be noticed.
         hostWrite (r.processor(), "preamp_gain", otherValue (r.processor(), "preamp_gain"));
         workspace.commit();
         const auto saved = workspace.savedChangeCount;

         EXPECT_FALSE (savePreset (r.presets, "Cold"));
         EXPECT_EQ (r.presets.currentPresetName(), "Warm");
         EXPECT_EQ (r.rig.channels().findLineupNode().getProperty ("presetSound").toString(), sound);
         // The sound is still measured against Warm, which a failed save must not replace.
         EXPECT_TRUE (r.presets.soundChanged());
         EXPECT_EQ (workspace.savedChangeCount, saved);
         EXPECT_FALSE (savePreset (r.presets, {}));
     } },
};

// The trailing underscore keeps the fixture apart from the Presets class brought in above.
class Presets_ : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (Presets_, Scenario)
{
    // A new rig for each row, so parameter values and the current preset do not carry over.
    PresetRig rig;
    GetParam().run (rig);
}

// Rows show up under names such as Table/Presets_.Scenario/ASavedSoundLeftAloneIsUnchanged, which
// can be used in a gtest filter.
INSTANTIATE_TEST_SUITE_P (Table, Presets_, ::testing::ValuesIn (scenarios),
                          [] (const ::testing::TestParamInfo<Scenario>& shown) { return std::string (shown.param.name); });

TEST (PresetFiles, TheSuffixIsTheProductCodeInLowerCase)
{
    PresetRig r;
    const auto [code, suffix] = r.presets.fileSuffix();
    EXPECT_EQ (code, "QuillmereDavi");
    EXPECT_EQ (suffix, ".quillmeredavi");
    EXPECT_FALSE (r.presets.presetExists ({}));
    EXPECT_FALSE (r.presets.soundChanged()) << "no current preset";
}

// A CR LF pair counts as one line break and a lone CR as another, each shown as a stroke between
// blanks, while a tab becomes a blank. Blanks and empty lines at the outer ends are trimmed before
// the lines are joined.
TEST (OneLineText, JoinsLinesAndCutsLongTexts)
{
    EXPECT_EQ (oneLineText ("a\r\nb\tc\rd"), "a / b c / d");
    // Lines keep their own blanks; an empty line stays a place between two strokes.
    EXPECT_EQ (oneLineText ("  \n one \n\n two \t "), "one  /  /  two");

    const auto cut = oneLineText (juce::String::repeatedString ("x", 5000));
    // 3000 characters are kept and three dots added. The limit itself is still allowed, so a text
    // of exactly 3000 stays whole.
    EXPECT_EQ (cut.length(), 3003);
    EXPECT_TRUE (cut.endsWith ("..."));
    EXPECT_EQ (oneLineText (juce::String::repeatedString ("y", 3000)).length(), 3000);
}
} // namespace
} // namespace channeltest
