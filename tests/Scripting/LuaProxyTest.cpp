/*
 * Drives the scripting proxy from C++ and checks, through the globals scripts leave behind, what
 * each call does. Render starts the script's Proxy:Render afresh each frame and logs its failures.
 * Changed tuning values are seen only in the frame they were added in, and registered tuned values
 * are copied into globals and handed to a script function. Camera changes and messages reach
 * scripts and handlers, and named scenes are wrapped on request. Each test runs on the fixture's
 * state, whose proxy already holds the fixture's scene, and a LogWatch captures what is logged
 * while it lives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LuaSceneFixture.h"
#include "Support/LogWatch.h"
#include "Utils/TuningControl/TuningControl.h"

using TestSupport::LogWatch;

namespace {

class LuaProxyTest : public ScriptingTest::LuaSceneFixture {
protected:
    // True when the text appears anywhere in what the watch captured; it is a substring test, so a
    // message may carry more text around it.
    bool Logged(const LogWatch& log, const std::string& text) const
    {
        return log.PlainText().find(text) != std::string::npos;
    }
};

// Keeps every message it is given in arrival order, so a test can compare the whole sequence each
// handler saw.
class RecordingHandler : public lua_Proxy::CMessageHandler {
public:
    void OnMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

}  // namespace

// The script yields halfway through Render, yet after two calls frames is 2 and finished is still
// nil, so the second call starts Render again instead of resuming the yielded run. The coroutine
// is kept in the Proxy_Coroutine global, and the Lua stack ends at the height it had before.
TEST_F(LuaProxyTest, EveryFrameStartsRenderAfresh)
{
    Run("function Proxy:Render() frames = (frames or 0) + 1 coroutine.yield() finished = true end");
    const int top = lua_gettop(state);
    proxy->Render(state);
    proxy->Render(state);
    EXPECT_EQ(Run("return frames, finished, type(Proxy_Coroutine)"), "2,nil,thread");
    EXPECT_EQ(lua_gettop(state), top);

    // A script that replaces the global still has its proxy run.
    Run("Proxy = nil");
    // frames rises from 2 to 3 even though the Proxy global is now nil.
    proxy->Render(state);
    EXPECT_EQ(Run("return frames"), "3");
}

// With no Proxy:Render in the script, a Render call still logs: the captured text begins with a
// "LUA: " line and holds at least one more further on.
TEST_F(LuaProxyTest, RenderFailuresAreLoggedAndTheFrameGoesOn)
{
    LogWatch log;
    proxy->Render(state);
    EXPECT_EQ(log.PlainText().find("LUA: "), 0u) << log.PlainText();
    EXPECT_NE(log.PlainText().find("LUA: ", 1), std::string::npos);

    // A Render that raises an error is logged with the Proxy:Render() failed prefix followed by
    // the error text, and the C++ call returns normally.
    Run("function Proxy:Render() error('boom') end");
    LogWatch failing;
    proxy->Render(state);
    EXPECT_TRUE(Logged(failing, "Proxy:Render() failed : "));
    EXPECT_TRUE(Logged(failing, "boom"));
}

// Adds 101 names in one frame: Water.Level for i = 0, then Path1 to Path99, then Path100. The
// script sees Water.Level but not Path100, so only the first 100 of a frame count. The second
// Render, with nothing added, reads false, so the names do not carry over to the next frame.
TEST_F(LuaProxyTest, ChangedValuesAreSeenWithinOneFrameOnly)
{
    TuningControl tuning;
    proxy->SetTuningControl(&tuning);
    Run("function Proxy:Render() seen = self:ValueChanged('Water.Level') last = self:ValueChanged('Path100') end");
    for (int i = 0; i < 100; ++i)
        proxy->AddChangedValue(i == 0 ? "Water.Level" : "Path" + std::to_string(i));
    proxy->AddChangedValue("Path100");  // the 101st of the frame
    proxy->Render(state);
    EXPECT_EQ(Run("return seen, last"), "true,false");
    proxy->Render(state);
    EXPECT_EQ(Run("return seen"), "false");
}

// Before a tuning control is set, RegisterInCtrl, GetCtrlValue and ValueChanged all return nil,
// and the first two log that the control is missing.
TEST_F(LuaProxyTest, RegisteredTunedValuesMirrorIntoGlobalsAndRunTheirFunction)
{
    LogWatch log;
    EXPECT_EQ(Run("return Proxy:RegisterInCtrl('A', 'B', true, 'F'), Proxy:GetCtrlValue('X'), Proxy:ValueChanged('X')"),
              "nil,nil,nil");
    EXPECT_TRUE(Logged(log, "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n"));
    EXPECT_TRUE(Logged(log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"));

    TuningControl tuning;
    // The tuned name gets a LuaVariables. prefix, so registering global A against B reads
    // LuaVariables.B. A and the value passed to F both become 3 at once, and F runs as a coroutine
    // kept in F_coroutine.
    tuning.GetValueRef("LuaVariables.B") = 3;
    proxy->SetTuningControl(&tuning);
    Run("function F(value) got = value coroutine.yield() end Proxy:RegisterInCtrl('A', 'B', true, 'F')");
    EXPECT_EQ(Run("return A, got, type(F_coroutine), Proxy:GetCtrlValue('LuaVariables.B')"), "3,3,thread,3");

    tuning.GetValueRef("LuaVariables.B") = 5;
    // UpdateCtrlValues copies the new value 5 into A and passes it to F again, although F's
    // earlier run stopped at a yield.
    proxy->UpdateCtrlValues(state);
    EXPECT_EQ(Run("return A, got"), "5,5");

    EXPECT_TRUE(tuning.Exists("LuaVariables.B"));
    Run("Proxy:RegisterInCtrl('C', 'D', false, 'G')");
    EXPECT_TRUE(tuning.Exists("LuaVariables.D"));  // made when missing
    LogWatch refused;
    // A non-boolean third argument, even the number 1, is refused with a logged parameter error,
    // and the global E is never set.
    Run("Proxy:RegisterInCtrl('E', 'F', 1, 'H')");
    EXPECT_TRUE(Logged(refused, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n"));
    EXPECT_EQ(Run("return E"), "nil");

    // With F redefined to raise an error, the next update logs the failure with the coroutine's
    // name, followed by the Lua message.
    Run("function F() error('bad value') end");
    LogWatch failing;
    proxy->UpdateCtrlValues(state);
    EXPECT_TRUE(Logged(failing, "Error while updating ctrl values (coroutine F_coroutine).\nLUA: "));
}

// With no CameraChanged in the script, the call logs nothing and leaves the stack as it was. Once
// the function is defined, it is called as a method with Proxy as self.
TEST_F(LuaProxyTest, CameraChangesRunTheScriptsFunctionWhenThereIsOne)
{
    const int top = lua_gettop(state);
    LogWatch log;
    proxy->OnCameraChanged(state);
    EXPECT_EQ(log.PlainText(), "");
    EXPECT_EQ(lua_gettop(state), top);
    Run("function Proxy:CameraChanged() changed = self == Proxy end");
    proxy->OnCameraChanged(state);
    EXPECT_EQ(Run("return changed"), "true");
}

// Handlers get messages in the order they were added, and a number arrives as its text (7 as "7").
// A removed handler gets nothing sent after its removal.
TEST_F(LuaProxyTest, MessagesReachTheHandlersInOrder)
{
    RecordingHandler first, second;
    proxy->AddMessageHandler(&first);
    proxy->AddMessageHandler(&second);
    Run("Proxy:SendMessage(7)");
    proxy->RemoveMessageHandler(&first);
    Run("Proxy:SendMessage('two')");
    EXPECT_EQ(first.messages, std::vector<std::string>({"7"}));
    EXPECT_EQ(second.messages, std::vector<std::string>({"7", "two"}));
}

// GetSceneByName returns the same wrapper on every call for a name, equal to a global of that name
// (PondScene), and nil for a name never added.
TEST_F(LuaProxyTest, NamedScenesAreWrappedOnRequest)
{
    Scene other(m_device);
    auto* pond = new Object("Pond");
    other.AddObject(pond);
    proxy->AddScene(&other, "PondScene");
    EXPECT_EQ(
        Run("local s = Proxy:GetSceneByName('PondScene') return s == PondScene, s == Proxy:GetSceneByName('PondScene'),"
            " s:HasObject('Pond'), Proxy:GetSceneByName('Elsewhere')"),
        "true,true,true,nil");
    EXPECT_EQ(Run("return Proxy:GetTime() >= 0, Proxy:GetElapsedTime() >= 0"), "true,true");
    // The state, and with it every wrapper over the local scene, is closed here while that scene
    // still exists, so no wrapper outlives the scene it points into.
    sandbox.reset();
}
