#pragma once

#include "editor/VelvikAudioProcessorEditor.h"
#include "engine/VelvikAudioProcessor.h"
#include "support/MessageThread.h"
#include "support/PageScript.h"

#include <gtest/gtest.h>

#include <memory>

namespace test
{
/** The preset file dialog, when one is open (JUCE draws it itself here). Message thread. */
inline juce::FileChooserDialogBox* openFileDialog()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* d = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return d;
    return nullptr;
}

/** Picks a file in the open dialog and presses its open button, as a user would; false when no
    dialog or no file browser is there. Message thread. */
inline bool pickInFileDialog (const juce::File& file)
{
    auto* dialog = openFileDialog();
    if (dialog == nullptr)
        return false;

    auto* content = dialog->getContentComponent();
    juce::FileBrowserComponent* browser = nullptr;
    for (auto* child : content->getChildren())
        if ((browser = dynamic_cast<juce::FileBrowserComponent*> (child)) != nullptr)
            break;
    if (browser == nullptr)
        return false;

    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());
    for (auto* child : content->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Open")
            button->triggerClick();
    return true;
}

/** A processor and its real editor in a window of its own on the private display, made and
    destroyed on the message thread; the test itself runs beside the message loop. */
class OpenEditor
{
public:
    /** `restore`, when given, is a state block restored before the editor opens. */
    explicit OpenEditor (const juce::MemoryBlock* restore = nullptr)
    {
        onmessage::run ([this, restore]
        {
            processor = std::make_unique<VelvikAudioProcessor>();
            if (restore != nullptr)
                processor->setStateInformation (restore->getData(), (int) restore->getSize());
            open();
            return 0;
        });
    }

    ~OpenEditor()
    {
        onmessage::run ([this]
        {
            close();
            processor.reset();
            return 0;
        });
    }

    /** Opens the editor (again) in a host window, as a host does when the user opens it. */
    void open()
    {
        editor = dynamic_cast<VelvikAudioProcessorEditor*> (processor->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        window = std::make_unique<HostWindow> (*editor);
    }

    /** Closes the window: the editor goes, the processor stays. */
    void close()
    {
        window.reset();
        delete editor;
        editor = nullptr;
    }

    /** Runs a script in the page and returns its result (void on a time-out or an error). */
    juce::var evaluate (const juce::String& script, int timeoutMs = 10000)
    {
        return pagescript::evaluate (editor->getBrowser(), script, timeoutMs);
    }

    /** The same for a script written in this source as UTF-8 text (a juce::String made from a
        plain char pointer would read its bytes one by one). */
    juce::var evaluate (const char* utf8Script, int timeoutMs = 10000)
    {
        return evaluate (juce::String::fromUTF8 (utf8Script), timeoutMs);
    }

    /** Waits until a script's result is truthy. */
    bool waitForScript (const char* utf8Script, int timeoutMs = 15000)
    {
        return waitForScript (juce::String::fromUTF8 (utf8Script), timeoutMs);
    }

    bool waitForScript (const juce::String& script, int timeoutMs = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if ((bool) evaluate (script, 3000))
                return true;
            onmessage::pause (30);
        }
        return false;
    }

    /** Starts recording, inside the page, every message the editor sends to it
        (`window.__seen` as [name, payload] pairs), through the bridge object's own listeners. */
    void recordNativeMessages()
    {
        evaluate ("window.__seen = []; ['state', 'meters', 'update', 'presetList', 'presetLoaded', 'presetSaved'].forEach("
                  "(n) => window.__JUCE__.backend.addEventListener(n, (p) => window.__seen.push([n, p]))); true");
    }

    /** Sends a message to the editor the way the page does. */
    void emitFromPage (const char* name, const char* utf8PayloadJson)
    {
        emitFromPage (juce::String (name), juce::String::fromUTF8 (utf8PayloadJson));
    }

    void emitFromPage (const juce::String& name, const juce::String& payloadJson)
    {
        evaluate ("window.__JUCE__.backend.emitEvent(" + juce::JSON::toString (name) + ", " + payloadJson + "); true");
    }

    /** Waits until the page is ready and its bridge answers (meters arrive), with recording on. */
    bool waitUntilLive()
    {
        // A kept web view may still be loading its fresh page: the editor knows when it is
        // there, and a script run while the page is being replaced may never answer.
        if (! onmessage::waitFor ([this] { return editor != nullptr && editor->isPageReady(); }, 15000))
            return notLive ("the editor never heard the page's ready");
        // The view starts on an empty document; the page is there once its panel is built.
        if (! waitForScript ("location.href.startsWith('juce:') && document.readyState === 'complete'"
                             " && !!document.getElementById('unit') && !!window.__JUCE__"))
            return notLive ("the page never showed");
        recordNativeMessages();
        if (! waitForMeters())
            return notLive ("no meters reached the page");
        return true;
    }

    /** Waits until a `meters` message has been recorded. The editor sends a silent reading
        once only, so the play position first moves on by a microsecond (which nothing shows):
        the next tick then has a reading that it has not sent yet. */
    bool waitForMeters (int timeoutMs = 15000)
    {
        processor->hostTimeSeconds = processor->hostTimeSeconds.load() + 1.0e-6;
        return waitForScript ("window.__seen.some((m) => m[0] === 'meters')", timeoutMs);
    }

    /** Says why a page is not live, with what it shows (when it answers at all). */
    bool notLive (const char* why)
    {
        const auto shows = editor == nullptr ? juce::var ("no editor")
                                             : evaluate ("location.href + ' ' + document.readyState + ' unit:' + !!document.getElementById('unit')", 3000);
        ADD_FAILURE() << why << "; the page shows: " << (shows.isVoid() ? juce::String ("(no answer)") : shows.toString());
        return false;
    }

    /** Names of the recorded messages, in order, without the meters. */
    juce::StringArray seenNames()
    {
        juce::StringArray names;
        const auto seen = evaluate ("window.__seen.filter((m) => m[0] !== 'meters').map((m) => m[0])");
        if (const auto* list = seen.getArray())
            for (const auto& n : *list)
                names.add (n.toString());
        return names;
    }

    juce::Rectangle<int> bounds()
    {
        return onmessage::run ([this] { return editor->getBounds(); });
    }

    /** A host's window: the editor is its child, and it takes the size the editor asks for. */
    struct HostWindow : juce::Component, juce::ComponentListener
    {
        explicit HostWindow (juce::Component& e) : content (e)
        {
            addAndMakeVisible (content);
            content.setTopLeftPosition (0, 0);
            content.addComponentListener (this);
            setBounds (40, 40, content.getWidth(), content.getHeight());
            addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
        }

        ~HostWindow() override { content.removeComponentListener (this); }

        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                setSize (content.getWidth(), content.getHeight());
        }

        juce::Component& content;
    };

    std::unique_ptr<VelvikAudioProcessor> processor;
    VelvikAudioProcessorEditor* editor = nullptr;
    std::unique_ptr<HostWindow> window;
};
} // namespace test
