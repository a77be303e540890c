/*
 * Tests how parameter values travel between the page, the processor and the host. Page payloads go
 * in through ParameterSync, and the results are read from the processor's parameters, from the
 * state message built for the page, or from a GestureRecorder that listens as a host would.
 * ParameterSync also keeps a snapshot of what the page already knows, and stateChanged both
 * compares with it and renews it, so the order of calls matters in these tests. The last test
 * sends random payloads through the same entrances and then checks that all values are still in
 * range.
 */
#include "bridge/GestureRecorder.h"
#include "editor/BridgeMessages.h"
#include "editor/ParameterSync.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

namespace
{
// Reads the value in real units, not the normalised one the host sees. The id must exist, since
// the pointer is used unchecked.
float realValue (VelvikAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Text that does not parse gives a void var instead of an error, so a typing mistake in a test
// payload would look like an ignored message.
juce::var json (const char* text) { return juce::JSON::parse (text); }

using Events = std::vector<juce::String>;
} // namespace

//==============================================================================
// The state the page receives.

TEST (StatePayload, CarriesEveryFieldInOrderInRealUnits)
{
    VelvikAudioProcessor processor;
    // Choices are set by index and must leave as names: satType 2 as "fuzz", div 4 as "1/8D".
    // Ping-pong off leaves as the mode "normal".
    test::set (processor, { { ParamIds::time, 500.0f }, { ParamIds::satType, 2.0f }, { ParamIds::div, 4.0f },
                            { ParamIds::pingpong, 0.0f }, { ParamIds::agc, 1.0f }, { ParamIds::pan, -0.5f } });
    processor.hostBpm = 96.0f;

    const auto state = BridgeMessages::makeStatePayload (processor);
    const auto* object = state.getDynamicObject();
    ASSERT_NE (object, nullptr);

    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "time,fb,hp,lp,res,drive,wob,mix,width,pan,duck,crazy,mode,sat,satType,"
                                          "agc,dryKill,bypass,sync,div,bpm,version,tint,neg,skin,standalone");
    EXPECT_FALSE ((bool) state["standalone"]) << "a plug-in's page hands the keyboard to its host";

    // Time, pan and bpm were set above; the other numbers are what a fresh processor holds.
    const std::pair<const char*, double> numbers[] { { "time", 500.0 }, { "fb", 0.13 }, { "hp", 120.0 }, { "lp", 6000.0 },
                                                     { "res", 0.0 }, { "wob", 0.2 }, { "mix", 0.4 }, { "width", 1.0 },
                                                     { "pan", -0.5 }, { "duck", 0.0 }, { "bpm", 96.0 }, { "tint", 0.0 } };
    for (const auto& [key, value] : numbers)
    {
        // Whole numbers such as 500 must be doubles too, so the page gets one type for a field
        // whatever its value.
        EXPECT_TRUE (state[key].isDouble()) << key;
        // The tolerance covers float storage: 0.13 held as a float is not exactly 0.13 as a
        // double.
        EXPECT_NEAR ((double) state[key], value, 1e-4) << key;
    }
    EXPECT_EQ (state["mode"].toString(), "normal");
    EXPECT_EQ (state["satType"].toString(), "fuzz");
    EXPECT_EQ (state["div"].toString(), "1/8D");
    EXPECT_EQ (state["version"].toString(), "1.2.0");
    EXPECT_TRUE (state["sat"].isBool() && (bool) state["sat"] && (bool) state["agc"] && (bool) state["sync"]);
    EXPECT_FALSE ((bool) state["dryKill"] || (bool) state["bypass"] || (bool) state["neg"]);
    EXPECT_TRUE (state["skin"].isInt());
    EXPECT_EQ ((int) state["skin"], -1) << "a fresh instance holds no skin";
}

TEST (StatePayload, NamesEveryChoiceAsThePageKnowsIt)
{
    VelvikAudioProcessor processor;
    const char* types[] { "tape", "tube", "fuzz" };
    for (int i = 0; i < 3; ++i)
    {
        test::setParameter (processor, ParamIds::satType, (float) i);
        EXPECT_EQ (BridgeMessages::makeStatePayload (processor)["satType"].toString(), types[i]);
    }
    // Compares with the shared divisionNames table, so the names sent to the page and that table
    // cannot drift apart.
    for (int i = 0; i < 8; ++i)
    {
        test::setParameter (processor, ParamIds::div, (float) i);
        EXPECT_EQ (BridgeMessages::makeStatePayload (processor)["div"].toString(), divisionNames()[i]);
    }
}

//==============================================================================
// Page values into parameters.

TEST (ApplyParams, ReadsEachFieldByItsRule)
{
    // The payload's key and the id can differ: "mode" is checked through pingpong. The expected
    // value is in real units, or an index for a choice.
    struct Case
    {
        const char* payload;
        const char* id;
        float expected;
    };
    // Defaults: pingpong on, satType Tape, div 1/8 (2), sync on, time 250.
    const Case cases[] {
        { R"({"mode": "normal"})", ParamIds::pingpong, 0.0f },
        { R"({"mode": "PP"})", ParamIds::pingpong, 0.0f },
        { R"({"mode": "pingpong"})", ParamIds::pingpong, 0.0f },
        { R"({"mode": "pp"})", ParamIds::pingpong, 1.0f },
        { R"({"satType": "FUZZ"})", ParamIds::satType, 2.0f },
        { R"({"satType": "tube"})", ParamIds::satType, 1.0f },
        { R"({"satType": "grit"})", ParamIds::satType, 0.0f },
        { R"({"div": "1/8T"})", ParamIds::div, 1.0f },
        { R"({"div": "1/8t"})", ParamIds::div, 2.0f },
        { R"({"div": ""})", ParamIds::div, 2.0f },
        { R"({"div": 4})", ParamIds::div, 2.0f },
        { R"({"sync": true, "div": ""})", ParamIds::sync, 1.0f },
        { R"({"sync": false})", ParamIds::sync, 0.0f },
        { R"({"bypass": 1})", ParamIds::bypass, 1.0f },
        { R"({"time": 5000})", ParamIds::time, 2000.0f },
        { R"({"time": -3})", ParamIds::time, 20.0f },
        { R"({"time": "fast"})", ParamIds::time, 20.0f },
        { R"({"fb": 0.5, "bpm": 90, "freeze": true})", ParamIds::fb, 0.5f },
        { R"({"pan": -1})", ParamIds::pan, -1.0f },
        { R"({"hp": 1e300})", ParamIds::hp, 2000.0f },
    };

    // A new processor for every case, so each one starts from the defaults and no earlier payload
    // can hide a missing change. The table shows that "mode" and "div" must match exactly while
    // "satType" ignores case, and that numbers are held to the range: a time of 5000 ends at 2000,
    // and the text "fast" counts as 0 and ends at 20.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        VelvikAudioProcessor processor;
        ParameterSync sync (processor);
        sync.applyParams (json (c.payload));
        EXPECT_FLOAT_EQ (realValue (processor, c.id), c.expected);
    }
}

TEST (ApplyParams, IgnoresPayloadsThatAreNotObjects)
{
    for (const auto* payload : { R"([{"fb": 1}])", R"("fb")", "7", "null", "" })
    {
        SCOPED_TRACE (payload);
        VelvikAudioProcessor processor;
        ParameterSync sync (processor);
        // Attached after the sync is made, so an empty list speaks for applyParams alone.
        test::GestureRecorder host (processor);
        sync.applyParams (json (payload));
        EXPECT_TRUE (host.events.empty());
        // A new sync answers true until it has taken a snapshot. Still getting true shows that the
        // payload was dropped before that step.
        EXPECT_TRUE (sync.stateChanged()) << "the snapshot was not refreshed either";
    }
}

//==============================================================================
// What the host sees.

TEST (Gestures, EachChangeIsWrappedOnceAndUnchangedValuesReachNothing)
{
    VelvikAudioProcessor processor;
    ParameterSync sync (processor);
    test::GestureRecorder host (processor);

    // A complete set in which only mix moved.
    auto payload = BridgeMessages::makeStatePayload (processor);
    // The var shares its object, so this changes the payload in place and leaves all other fields
    // at their current values.
    payload.getDynamicObject()->setProperty ("mix", 0.5);
    sync.applyParams (payload);
    EXPECT_EQ (host.events, (Events { "begin mix", "value mix 0.5000", "end mix" }));

    host.events.clear();
    // Near 250 neighbouring floats are about 0.000015 apart, so 250.0000001 becomes exactly 250
    // and counts as unchanged.
    sync.applyParams (json (R"({"time": 250.0000001, "mix": 0.5})"));
    EXPECT_TRUE (host.events.empty());
}

TEST (Gestures, TouchHoldsOneGestureOpenAcrossMoves)
{
    VelvikAudioProcessor processor;
    ParameterSync sync (processor);
    test::GestureRecorder host (processor);

    // The first touch begins the gesture and reports the current value, 0.4, before anything
    // moves. The second touch finds it open and adds nothing.
    sync.touchParameter ("mix", true);
    sync.touchParameter ("mix", true);
    // While the gesture is held, the moves send values only, without a begin and end of their own.
    for (const auto* mix : { R"({"mix": 0.45})", R"({"mix": 0.5})", R"({"mix": 0.55})" })
        sync.applyParams (json (mix));
    sync.touchParameter ("mix", false);
    // The gesture is already closed, and a second end would leave the host with an unbalanced
    // pair.
    sync.touchParameter ("mix", false);

    EXPECT_EQ (host.events, (Events { "begin mix", "value mix 0.4000", "value mix 0.4500", "value mix 0.5000",
                                      "value mix 0.5500", "end mix" }));
}

TEST (Gestures, ModeStandsForPingPongAndUnknownKeysDoNothing)
{
    VelvikAudioProcessor processor;
    ParameterSync sync (processor);
    test::GestureRecorder host (processor);

    sync.touchParameter ("mode", true);
    // None of these three names may reach the host: a near miss of a real id, a state field that
    // is no parameter, and an empty name.
    sync.touchParameter ("pingpong2", true);
    sync.touchParameter ("bpm", false);
    sync.touchParameter ("", true);
    EXPECT_EQ (host.events, (Events { "begin pingpong", "value pingpong 1.0000" }));
    EXPECT_EQ (sync.heldGestures(), juce::StringArray ("pingpong"));
}

TEST (Gestures, HeldGesturesEndWhenTheEditorGoes)
{
    VelvikAudioProcessor processor;
    test::GestureRecorder host (processor);
    {
        // The inner scope destroys the sync while the recorder is still listening, so the ends
        // sent by its destructor are seen.
        ParameterSync sync (processor);
        sync.touchParameter ("fb", true);
        sync.touchParameter ("time", true);
        // Drops the begins and first values, leaving only what the destruction sends. The gestures
        // end in the order they were touched, fb before time.
        host.events.clear();
    }
    EXPECT_EQ (host.events, (Events { "end fb", "end time" }));
}

//==============================================================================
// When the page is sent a state.

TEST (StateCheck, ReportsChangesMadeOutsideThePageOnly)
{
    VelvikAudioProcessor processor;
    ParameterSync sync (processor);

    EXPECT_TRUE (sync.stateChanged()) << "nothing reflected yet";
    // The call before this one took a snapshot as it answered, so asking again without a change
    // gives false.
    EXPECT_FALSE (sync.stateChanged());

    sync.applyParams (json (R"({"mix": 0.7, "mode": "normal"})"));
    EXPECT_FALSE (sync.stateChanged()) << "the page's own values are not echoed";

    // Set on the processor directly, past the sync, so the snapshot does not know the value and
    // the page has to be told.
    test::setParameter (processor, ParamIds::fb, 0.6f); // host automation
    EXPECT_TRUE (sync.stateChanged());
    EXPECT_FALSE (sync.stateChanged());

    processor.hostBpm = 140.0f;
    EXPECT_TRUE (sync.stateChanged()) << "a tempo change alone";

    // Skin and tint are part of the state message but not of the comparison, so changing them
    // alone does not cause a new message.
    processor.applyUiPayload (json (R"({"skin": 2})"));
    processor.applyUiPayload (json (R"({"tint": 0.3})"));
    EXPECT_FALSE (sync.stateChanged()) << "view settings alone";

    sync.forgetSentValues(); // the page reloaded
    EXPECT_TRUE (sync.stateChanged());
}

//==============================================================================
// Bridge payloads are outside input: random and hostile ones never crash and never leave a
// parameter outside its range.

namespace
{
// Builds a random value of any kind, with lists and objects nested inside one another; depth is
// the current nesting level.
juce::var hostileValue (juce::Random& random, int depth)
{
    // Below level 6 only the first eight cases, which hold no other values, can be drawn, and this
    // ends the recursion. Higher up the range is 11, so 9 and 10 both reach the default and
    // objects are twice as likely as lists.
    switch (random.nextInt (depth > 6 ? 8 : 11))
    {
        case 0: return {};
        case 1: return random.nextBool();
        case 2: return random.nextInt();
        // The exponent runs from -5 to 34, so the numbers go from tiny fractions to far beyond any
        // int.
        case 3: return (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40) - 5);
        case 4: return std::numeric_limits<double>::quiet_NaN();
        case 5: return (random.nextBool() ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
        // Mixes characters of two, three and four bytes. Very long texts, up to 19999 repeats,
        // come only at level 1, where the test puts the values of page keys; deeper ones stay
        // short to keep the run quick.
        case 6: return juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x96\xa0\xf0\x9f\x98\x80")), random.nextInt (depth == 1 ? 20000 : 50));
        case 7: return juce::String ("1/8T\0x", 6);
        case 8:
        {
            juce::Array<juce::var> list;
            // Counts down from the random length, so a length of 0 gives an empty list. Long lists
            // too are made only at level 1.
            for (int i = random.nextInt (depth == 1 ? 300 : 8); --i >= 0;)
                list.add (hostileValue (random, depth + 1));
            return list;
        }
        default:
        {
            auto object = juce::var (new juce::DynamicObject());
            // These inner names are not ones the page uses; the test itself adds the real keys at
            // the top level.
            for (int i = random.nextInt (6); --i >= 0;)
                object.getDynamicObject()->setProperty ("k" + juce::String (i), hostileValue (random, depth + 1));
            return object;
        }
    }
}

// Besides the state's own fields, this has the "key" and "on" that the test hands to
// touchParameter, and names that are no parameter at all.
const char* const pageKeys[] { "time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "duck",
                               "crazy", "mode", "sat", "satType", "agc", "dryKill", "bypass", "sync", "div",
                               "tint", "neg", "skin", "key", "on", "h", "s", "bpm", "__proto__" };
} // namespace

TEST (BridgeFuzz, HostilePayloadsKeepEveryValueInRange)
{
    VelvikAudioProcessor processor;
    ParameterSync sync (processor);
    // A fixed seed gives the same payloads on every run, so a failure can be repeated.
    juce::Random random (20261221);

    // All rounds share one processor and one sync, so odd values and open gestures from earlier
    // rounds are still there for later ones.
    for (int round = 0; round < 3000; ++round)
    {
        // About one round in five starts from any kind of value, the others from an empty object.
        // Page keys are added only when the value is an object.
        auto payload = random.nextInt (5) == 0 ? hostileValue (random, 0) : juce::var (new juce::DynamicObject());
        if (auto* object = payload.getDynamicObject())
            for (int i = random.nextInt (8); --i >= 0;)
                object->setProperty (pageKeys[random.nextInt ((int) std::size (pageKeys))], hostileValue (random, 1));

        sync.applyParams (payload);
        // On a payload that is not an object both lookups give a void var, which turns into an
        // empty name and false.
        sync.touchParameter (payload["key"].toString(), (bool) payload["on"]);
        processor.applyUiPayload (payload);
    }
    sync.endAllGestures();

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        // Written as two comparisons joined by &&, so NaN fails as well: it is neither at least 0
        // nor at most 1.
        EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << parameter->getName (30);
    }
    // The tint is kept outside the parameters, so the loop above does not reach it.
    EXPECT_TRUE (std::isfinite (processor.uiTint.load()));
    EXPECT_FALSE (juce::JSON::toString (BridgeMessages::makeStatePayload (processor)).containsIgnoreCase ("nan"));
}
