/*
 * Tests how EffectManager builds a catalogue of effects from an in-memory storage and chooses
 * among them. The fixture fills the storage with five effect files and one text file before each
 * test, and every manager is made after that, since the file list is read only once. FindEffect
 * chooses by a regular expression over the whole name and by the texture maps of an effect's
 * condition. GetConcreteEffect and CacheConcreteEffect keep compiled variants keyed by file and
 * values, and CheckForUpdates reads changed files again and tells registered observers. Meta
 * effects and files loaded through LoadEffect share the manager's Lua host.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Effects/EffectManager.h"
#include "Support/EffectStorage.h"
#include "EffectsDeviceFixture.h"
#include "Support/LogWatch.h"
#include "Utils/Storage.h"

using TestSupport::EffectStorage;
using TestSupport::LogWatch;

namespace {

std::string EffectText(const std::string& name, const std::vector<std::string>& textures)
{
    // Each name in textures becomes one Texture of the condition, and the technique holds one
    // empty pass.
    std::string text = "<Effect><Name>" + name + "</Name><Condition>";
    for (const std::string& texture : textures)
        text += "<Texture>" + texture + "</Texture>";
    return text + "</Condition><Technique><Pass></Pass></Technique></Effect>";
}

// Writes its name into a log shared by the observers of a test, so the order they were told in shows.
class Observer : public EffectUpdateObserver {
public:
    // told is held by reference, so the vector has to outlive the observer.
    Observer(std::string name, std::vector<std::string>& told) : m_name(std::move(name)), m_told(told) {}
    void OnEffectUpdate(std::weak_ptr<Effect>) override { m_told.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_told;
};

class EffectCatalogue : public EffectsTest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // No file gets a time here, so each counts as built-in (time 0) unless a test sets
        // storage.times before it makes the manager.
        storage.files["A_BASIC.XML"] = EffectText("Basic", {});
        storage.files["B_BASICDIFFUSE.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
        storage.files["C_BUMP.XML"] = EffectText("BasicBump", {"Bump", "Diffuse"});
        storage.files["D_ALPHA.XML"] = EffectText("BasicAlpha", {"Diffuse", "Alpha"});
        storage.files["E_SECOND.XML"] = EffectText("BasicDiffuse2", {"Diffuse"});
        // This file is not an effect, so it is not among the five effect files.
        storage.files["NOTES.TXT"] = "not an effect";
    }

    // The name of the effect chosen, or "-" for none.
    std::string Chosen(EffectManager& manager, const std::vector<std::string>& maps, const std::string& pattern)
    {
        // Gives the file name rather than the effect name, so two effects that share a name can
        // still be told apart.
        Effect* effect = manager.FindEffect(maps, pattern);
        return effect ? effect->GetFileName() : "-";
    }

    EffectStorage storage;
};

}  // namespace

TEST_F(EffectCatalogue, ThePatternMatchesWholeNamesAndTheConditionAsASet)
{
    EffectManager manager(&storage);
    struct Case {
        std::vector<std::string> maps;
        std::string pattern;
        std::string chosen;
    };
    // Names must match whole and with case: Basic does not select BasicDiffuse, and basic.*
    // selects nothing. The maps are matched against the condition: {Diffuse, Bump} finds C_BUMP
    // although its textures come in the other order, {Diffuse, Diffuse} also lands on C_BUMP, and
    // a lone Alpha finds nothing, since D_ALPHA also lists Diffuse.
    const Case cases[] = {
        {{}, "Basic", "A_BASIC.XML"},
        {{"Diffuse"}, "Basic", "-"},
        {{"Diffuse"}, "Basic.*", "B_BASICDIFFUSE.XML"},  // first listed of two alike
        {{"Diffuse"}, "basic.*", "-"},
        {{}, "Basic.*", "A_BASIC.XML"},
        {{"Diffuse", "Bump"}, "Basic.*", "C_BUMP.XML"},
        {{"Diffuse", "Diffuse"}, "Basic.*", "C_BUMP.XML"},
        {{"Alpha"}, "Basic.*", "-"},
        {{"Diffuse"}, "BasicDiffuse2", "E_SECOND.XML"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Chosen(manager, c.maps, c.pattern), c.chosen) << c.pattern;
    // Five effect files; NOTES.TXT is not among them.
    EXPECT_EQ(manager.GetEffectFiles().size(), 5u);
}

TEST_F(EffectCatalogue, TheListIsBuiltOnceAndEachEffectCompiledOnce)
{
    EffectManager manager(&storage);
    Effect* first = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(first, nullptr);
    // A file added after the first search is not seen: the same effect comes back, and the storage
    // was searched only once.
    storage.files["0_EARLIER.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic.*"), first);
    EXPECT_EQ(storage.searches, 1);
}

TEST_F(EffectCatalogue, AFileThatCannotBeOpenedIsLoggedAndLeftOut)
{
    // The storage refuses to open this file; the log names it and the other five still load.
    storage.unreadable.push_back("0_GONE.XML");
    LogWatch log;
    EffectManager manager(&storage);
    EXPECT_EQ(manager.GetEffectFiles().size(), 5u);
    EXPECT_NE(log.PlainText().find("0_GONE.XML"), std::string::npos);
}

TEST_F(EffectCatalogue, ConcreteEffectsAreSharedByFileAndValues)
{
    EffectManager manager(&storage);
    Effect effect;
    effect.SetName("Concrete");
    effect.SetFileName("META.XML");
    int runs = 0;
    // Counts how often the blocks run for a given file and set of values.
    const auto run = [&runs](Effect&) { ++runs; };
    const Effect& compiled = manager.GetConcreteEffect(effect, {{"A", 1}, {"B", 2}}, run);
    EXPECT_TRUE(compiled.IsLoaded()) << "compiled when made";
    EXPECT_EQ(&manager.GetConcreteEffect(effect, {{"A", 1}, {"B", 2}}, run), &compiled);
    EXPECT_EQ(runs, 1) << "the blocks run once for the file and values";
    Effect* cached = manager.FindConcreteEffect("META.XML", {{"A", 1}, {"B", 2}});
    ASSERT_EQ(cached, &compiled);
    EXPECT_EQ(cached->GetName(), "Concrete");
    // A lookup needs the same file and exactly the same values: a changed value, a missing value
    // or another file finds nothing.
    EXPECT_EQ(manager.FindConcreteEffect("META.XML", {{"A", 1}, {"B", 3}}), nullptr);
    EXPECT_EQ(manager.FindConcreteEffect("META.XML", {{"A", 1}}), nullptr);
    EXPECT_EQ(manager.FindConcreteEffect("OTHER.XML", {{"A", 1}, {"B", 2}}), nullptr);

    // Caching again for the same file and values replaces the entry with a copy of the effect given.
    Effect other;
    other.SetName("Other");
    // The cache holds a copy, so changing other afterwards leaves the cached effect as it was.
    Effect& copy = manager.CacheConcreteEffect("META.XML", {{"A", 1}, {"B", 2}}, other);
    EXPECT_NE(&copy, &other);
    other.SetName("Changed after");
    EXPECT_EQ(manager.FindConcreteEffect("META.XML", {{"A", 1}, {"B", 2}}), &copy);
    EXPECT_EQ(copy.GetName(), "Other");
}

TEST_F(EffectCatalogue, ObserversAreToldInOrderAndUnregisteredEntirely)
{
    EffectManager manager(&storage);
    // Notifying with no observers registered does nothing.
    manager.Notify({});
    std::vector<std::string> told;
    Observer first("first", told), twice("twice", told), last("last", told);
    manager.Register(&first);
    manager.Register(&twice);
    manager.Register(&last);
    // An observer registered twice is told twice, in registration order, and Unregister then
    // removes both entries.
    manager.Register(&twice);
    manager.Notify({});
    EXPECT_EQ(told, (std::vector<std::string>{"first", "twice", "last", "twice"}));
    told.clear();
    manager.Unregister(&twice);
    manager.Notify({});
    EXPECT_EQ(told, (std::vector<std::string>{"first", "last"}));
}

TEST_F(EffectCatalogue, AMetaEffectIsParsedForTheManagersLuaHost)
{
    storage.files["META.XML"] = "<Effect><Name>Meta</Name><Condition/><lua>require('Tool') print(Tool())</lua>"
                                "<Technique><Pass></Pass></Technique></Effect>";
    // require('Tool') finds TOOL.LUA in the same storage; Update runs the block, and its printed
    // output takes the place of the lua block in the result text.
    storage.files["TOOL.LUA"] = "function Tool() return 'tool' end";
    EffectManager manager(&storage);
    Effect* effect = manager.FindEffect({}, "Meta");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsMeta());
    EXPECT_EQ(effect->GetMetaText().GetHost(), &manager.GetLuaHost());
    effect->GetMetaText().Update({});
    EXPECT_NE(effect->GetMetaText().GetResultText().find("<Condition/>tool<Technique>"), std::string::npos)
        << effect->GetMetaText().GetResultText();
}

TEST_F(EffectCatalogue, AChangedFileIsCompiledAgainInPlaceAndItsObserversAreTold)
{
    // Only B and C get a time on disk; A stays at 0, a built-in file.
    storage.times["B_BASICDIFFUSE.XML"] = 100;
    storage.times["C_BUMP.XML"] = 100;
    EffectManager manager(&storage);
    Effect* diffuse = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(diffuse, nullptr);
    ASSERT_EQ(diffuse->GetTechniqueCount(), 1);
    // A concrete variant of B is cached here so the test can check that a reload removes it.
    manager.GetConcreteEffect(*diffuse, {{"A", 1}}, [](Effect&) {});
    std::vector<std::string> names;
    struct Recorder : EffectUpdateObserver {
        std::vector<std::string>* names;
        // The effect is alive while observers are told, so lock() gives a live pointer.
        void OnEffectUpdate(std::weak_ptr<Effect> effect) override { names->push_back(effect.lock()->GetName()); }
    } recorder;
    recorder.names = &names;
    manager.Register(&recorder);

    LogWatch quiet;
    // No time has moved, so nothing is read, told or logged.
    manager.CheckForUpdates();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(quiet.PlainText(), "");

    // A built-in file (time 0) is never looked at; a file on disk whose time moves is read again.
    storage.files["A_BASIC.XML"] = EffectText("Changed", {});
    storage.files["B_BASICDIFFUSE.XML"] =
        "<Effect><Name>BasicNew</Name><Condition><Texture>Diffuse</Texture></Condition>"
        "<Technique><Pass/></Technique><Technique><Pass/></Technique></Effect>";
    storage.times["B_BASICDIFFUSE.XML"] = 200;
    LogWatch log;
    manager.CheckForUpdates();
    // The log gives the name the effect had before the reload, while observers see the new name.
    EXPECT_EQ(log.PlainText(), "Update effect file: BasicDiffuse\n");
    EXPECT_EQ(names, std::vector<std::string>{"BasicNew"});
    // Reloading a file drops the concrete variants made from it.
    EXPECT_EQ(manager.FindConcreteEffect("B_BASICDIFFUSE.XML", {{"A", 1}}), nullptr);
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "BasicNew"), diffuse) << "the catalogue's effect stays where it was";
    EXPECT_EQ(diffuse->GetTechniqueCount(), 2);
    EXPECT_EQ(Chosen(manager, {}, "Basic"), "A_BASIC.XML");

    // A file that no longer opens keeps what it had and is read once it is back.
    const std::string bump = storage.files["C_BUMP.XML"];
    // With the file removed and its time set to 0 it cannot be opened, so the effect keeps its
    // content and can still be chosen.
    storage.files.erase("C_BUMP.XML");
    storage.times["C_BUMP.XML"] = 0;
    names.clear();
    manager.CheckForUpdates();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(Chosen(manager, {"Diffuse", "Bump"}, "Basic.*"), "C_BUMP.XML");
    storage.files["C_BUMP.XML"] = bump;
    // A new time, once the file is back, makes it read again and the observer is told.
    storage.times["C_BUMP.XML"] = 300;
    manager.CheckForUpdates();
    EXPECT_EQ(names, std::vector<std::string>{"BasicBump"});
    manager.Unregister(&recorder);
}

TEST_F(EffectCatalogue, AFileLoadedOnItsOwnIsAnEffectOfItsOwn)
{
    storage.files["META.XML"] = "<Effect><Name>Meta</Name><Condition/><lua>print('')</lua></Effect>";
    storage.files["OTHER.XML"] = "<Other/>";
    EffectManager manager(&storage);
    // LoadEffect gives an effect apart from the catalogue's, even for the same file.
    const std::shared_ptr<Effect> plain = manager.LoadEffect("C_BUMP.XML");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetName(), "BasicBump");
    EXPECT_EQ(plain->GetFileName(), "C_BUMP.XML");
    EXPECT_EQ(plain->GetTechniqueCount(), 1);
    EXPECT_NE(manager.FindEffect({"Diffuse", "Bump"}, "Basic.*"), plain.get());
    const std::shared_ptr<Effect> meta = manager.LoadEffect("META.XML");
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->IsMeta());
    EXPECT_EQ(meta->GetMetaText().GetHost(), &manager.GetLuaHost());
    // A file that is not an effect, and a file that is missing, both give null.
    EXPECT_EQ(manager.LoadEffect("OTHER.XML"), nullptr);
    EXPECT_EQ(manager.LoadEffect("MISSING.XML"), nullptr);
}
