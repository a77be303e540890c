/*
 * Puts a plug-in instance into a small host and records what that host sees: parameter events,
 * editor sizes, key presses, saved state and process resources. In the window, size changes travel
 * both ways between frame and editor, and equality checks end the exchange. The wait functions
 * poll the lists that the window's callbacks fill. The audio runner calls the instance from its
 * own thread, between a prepare and a release on the message thread. Parameter events are
 * collected under a lock, while the window's lists have none and belong to the message thread.
 */
#include "host-editor/HostedEditor.h"

#include "support/MessageThread.h"
#include "support/PageGeometry.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace hosted
{
//==============================================================================
std::string describe (const std::vector<ParameterEvent>& events, const juce::AudioPluginInstance& instance)
{
    std::ostringstream out;
    const auto& parameters = instance.getParameters();
    for (const auto& e : events)
    {
        // An index outside the array yields nullptr here, and the event is then named by its
        // number.
        const auto* p = parameters[e.index];
        const auto name = p != nullptr ? p->getName (100).toStdString() : std::to_string (e.index);
        out << (e.kind == ParameterEvent::begin ? "begin " : e.kind == ParameterEvent::end ? "end " : "value ")
            << name;
        if (e.kind == ParameterEvent::value)
            out << ' ' << e.normalised;
        out << "; ";
    }
    return out.str();
}

// The destructor visits the same parameters again to deregister, so the instance must outlive the
// log.
ParameterLog::ParameterLog (juce::AudioPluginInstance& i) : instance (i)
{
    for (auto* p : instance.getParameters())
        p->addListener (this);
}

ParameterLog::~ParameterLog()
{
    for (auto* p : instance.getParameters())
        p->removeListener (this);
}

// Returns a copy made under the lock, so a caller can walk it while further events arrive.
std::vector<ParameterEvent> ParameterLog::events() const
{
    std::scoped_lock guard (lock);
    return log;
}

void ParameterLog::clear()
{
    std::scoped_lock guard (lock);
    log.clear();
}

void ParameterLog::parameterValueChanged (int index, float newValue) { add ({ ParameterEvent::value, index, newValue }); }

// A gesture callback carries no value, so the parameter is asked for its current one; 0 stands in
// when the index finds no parameter.
void ParameterLog::parameterGestureChanged (int index, bool starting)
{
    const auto* p = instance.getParameters()[index];
    add ({ starting ? ParameterEvent::begin : ParameterEvent::end, index, p != nullptr ? p->getValue() : 0.0f });
}

void ParameterLog::add (ParameterEvent e)
{
    std::scoped_lock guard (lock);
    log.push_back (e);
}

//==============================================================================
HostWindow::HostWindow (std::unique_ptr<juce::AudioProcessorEditor> e, Frame f) : editor (std::move (e)), frame (f)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    editor->addKeyListener (this);
    editor->addComponentListener (this);
    // Recorded before the window can resize the editor, so the front entry is the opening size and
    // the list is never empty afterwards.
    sizes.push_back (editor->getLocalBounds());

    // Here the window reaches the desktop at 400 x 300 before the editor is its child, and the
    // editor is made to fit it. In the other branch the window takes its size from the editor.
    if (frame == Frame::framed)
    {
        setBounds (screenX, screenY, placeholderWidth, placeholderHeight);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable
                      | juce::ComponentPeer::windowHasCloseButton);
        setVisible (true);
        addAndMakeVisible (*editor);
        editor->setBounds (getLocalBounds());
    }
    else
    {
        addAndMakeVisible (*editor);
        setBounds (screenX, screenY, editor->getWidth(), editor->getHeight());
        addToDesktop (0);
        setVisible (true);
    }
    toFront (true);
}

// The listeners go first, so that tearing down the editor calls nothing back into this window. The
// editor is then detached and deleted while the window still exists.
HostWindow::~HostWindow()
{
    editor->removeComponentListener (this);
    editor->removeKeyListener (this);
    removeChildComponent (editor.get());
    editor.reset();
    removeKeyListener (this);
    removeFromDesktop();
}

void HostWindow::paint (juce::Graphics& g) { g.fillAll (juce::Colours::darkgrey); }

void HostWindow::resized()
{
    // Setting the editor's bounds leads to componentMovedOrResized, which sizes this window in
    // turn; the comparison of bounds stops the round once both agree.
    if (frame == Frame::framed && editor != nullptr && editor->getBounds() != getLocalBounds())
        editor->setBounds (getLocalBounds());
}

void HostWindow::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (! wasResized || &c != editor.get())
        return;
    // A size equal to the last one is not added again, but a return to an earlier size is: A, B, A
    // gives three entries.
    if (sizes.empty() || sizes.back().getWidth() != c.getWidth() || sizes.back().getHeight() != c.getHeight())
        sizes.push_back (c.getLocalBounds());
    setSize (c.getWidth(), c.getHeight());
}

bool HostWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Each press once, whichever of the two listened components it reached first.
    keys.push_back (key);
    // False leaves the press unconsumed, so recording it does not keep it from its usual handling.
    return false;
}

// Uses the editor's size at the time of the call, so a point computed before a resize has to be
// computed again.
juce::Point<int> HostWindow::screenPointOf (double designX, double designY) const
{
    const auto p = pagegeometry::toWindow ({ designX, designY }, editor->getWidth(), editor->getHeight());
    return editor->localPointToGlobal (juce::Point<int> ((int) std::lround (p.x), (int) std::lround (p.y)));
}

std::unique_ptr<HostWindow> openEditor (juce::AudioPluginInstance& instance, HostWindow::Frame frame)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
    {
        ADD_FAILURE() << "the instance made no editor";
        return nullptr;
    }
    return std::make_unique<HostWindow> (std::move (editor), frame);
}

bool waitForPageFit (HostWindow& window, int timeoutMs)
{
    return onmessage::waitFor ([&window]
    {
        const auto& sizes = window.getEditorSizes();
        // With an opening height of 811, a height of 814 still counts as unchanged and 815 ends
        // the wait.
        return std::abs (sizes.back().getHeight() - sizes.front().getHeight()) > 3;
    }, timeoutMs);
}

bool waitForHostKey (HostWindow& window, int keyCode, int timeoutMs)
{
    return onmessage::waitFor ([&window, keyCode]
    {
        // Searches all keys since the window opened, so an equal key pressed before the call
        // satisfies the wait at once.
        for (const auto& key : window.getKeys())
            if (key.getKeyCode() == keyCode)
                return true;
        return false;
    }, timeoutMs);
}

//==============================================================================
std::optional<int> savedSkin (juce::AudioPluginInstance& instance)
{
    if (const auto skin = savedAttribute (instance, "uiSkin"))
        return (int) *skin;
    return std::nullopt;
}

std::optional<double> savedAttribute (juce::AudioPluginInstance& instance, const char* name)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    // JUCE's VST3 hosting keeps the component's and the controller's states as base64 texts.
    const auto outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return std::nullopt;

    juce::MemoryBlock inner;
    if (! inner.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;

    // The processor's own block starts with the magic of copyXmlToBinary.
    const char magic[] { 'V', 'C', '2', '!' };
    const auto* bytes = static_cast<const char*> (inner.getData());
    const auto size = (int) inner.getSize();
    // The bound leaves more than eight bytes from i onwards, room for the magic, a length and some
    // text. A block of 9 bytes is tried at offset 0 only, and one of 8 or fewer not at all.
    for (int i = 0; i + 8 < size; ++i)
    {
        if (std::memcmp (bytes + i, magic, 4) != 0)
            continue;
        // The four magic bytes can also occur by chance, so a match that does not parse, or lacks
        // the attribute, lets the search go on.
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + i, size - i))
            if (xml->hasAttribute (name))
                return xml->getDoubleAttribute (name);
    }
    return std::nullopt;
}

//==============================================================================
AudioRunner::AudioRunner (juce::AudioPluginInstance& i, double rate, int block)
    : instance (i), sampleRate (rate), blockSize (block)
{
    // Must come before the thread is started, since its first block is processed straight away.
    onmessage::run ([this] { instance.prepareToPlay (sampleRate, blockSize); });

    thread = std::thread ([this]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        double phase = 0.0;
        while (running.load())
        {
            // Filled anew for each block because processBlock writes its output into the same
            // buffer. The phase carries on across blocks, so the sine has no jump at their
            // borders.
            for (int n = 0; n < blockSize; ++n)
            {
                const auto v = (float) (0.1 * std::sin (phase));
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
                buffer.setSample (0, n, v);
                buffer.setSample (1, n, v);
            }
            instance.processBlock (buffer, midi);
            ++processed;
            // Counted from the previous deadline, not from now, so a late block does not shift the
            // later ones: 512 samples at 48000 Hz are due every 10.67 ms, and a deadline already
            // past returns without sleeping.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    });
}

AudioRunner::~AudioRunner()
{
    running.store (false);
    // Waits for the block in progress, so that releaseResources never runs alongside processBlock.
    thread.join();
    onmessage::run ([this] { instance.releaseResources(); });
}

//==============================================================================
namespace
{
// Counts one level only. A folder that cannot be opened gives 0, and an error on the way ends the
// count there.
int countEntries (const char* folder)
{
    std::error_code error;
    int n = 0;
    for (std::filesystem::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
        ++n;
    return n;
}

// Children of this process: the entries of /proc whose parent (the fourth field of stat,
// after the command name in parentheses) is this process; zombies not yet reaped count too.
int countChildren()
{
    const auto self = (int) getpid();
    const auto list = processes::all();
    return (int) std::count_if (list.begin(), list.end(), [self] (const processes::Entry& p) { return p.parent == self; });
}

int countWebViewHelpers()
{
    const auto self = (int) getpid();
    const auto list = processes::all();
    return (int) std::count_if (list.begin(), list.end(), [self] (const processes::Entry& p)
    {
        return p.parent == self && processes::commandLine (p.pid).find ("juce_linux_subprocess") != std::string::npos;
    });
}
} // namespace

ProcessFigures measureProcess()
{
    ProcessFigures f;
    std::ifstream status ("/proc/self/status");
    // The number follows the label after blanks; stol skips those and stops at the unit. Without
    // such a line the figure stays 0.
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            f.residentKb = std::stol (line.substr (6));
    f.threads = countEntries ("/proc/self/task");
    // The status stream above is still open and is counted too, the same in every measurement, so
    // it cancels out in a comparison of two.
    f.descriptors = countEntries ("/proc/self/fd") - 1; // less the iterator's own
    f.children = countChildren();
    f.webViewHelpers = countWebViewHelpers();
    return f;
}
} // namespace hosted
