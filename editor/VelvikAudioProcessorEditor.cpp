#include "editor/VelvikAudioProcessorEditor.h"

#include "editor/AppIcon.h"
#include "editor/BridgeMessages.h"
#include "editor/BrowserWarmUp.h"
#include "editor/ExternalLinks.h"
#include "editor/HostKeyboard.h"
#include "editor/MeterFeed.h"
#include "engine/VelvikAudioProcessor.h"
#include "storage/EditorSettings.h"
#include "storage/PresetLibrary.h"

namespace
{
    const juce::Colour background { VelvikAudioProcessorEditor::editorBackground };

    // A web view taken over from a closed editor shows its fresh page within a few hundred
    // milliseconds; one that has not after this long has lost its helper or its window and is
    // replaced by a new one.
    constexpr int ticksToWaitForKeptPage = 90;

    // A new web view starts its processes first and shows its page within about a second; one
    // that has not after this long never will (its helper failed to start or died) and is
    // replaced too, waiting twice as long each time after that.
    constexpr int ticksToWaitForNewPage = 180;

    // An unchanged meter reading goes out again after this many ticks (the page takes a scope
    // older than 500 ms for stale, unless it is silent).
    constexpr int ticksToRepeatMeters = 12;

    // A web view whose process ended is replaced at once, up to this many times in a row; a
    // page that then stays for this long counts as recovered. A process that keeps ending is
    // given up on: the editor shows its background and nothing more.
    constexpr int endedBrowsersToReplace = 3;
    constexpr int ticksToTrustAPage = 900;

    // While more than this waits for the web view (about one and a half meter readings, which
    // it takes at once when it keeps up), new readings are dropped: the next one sent is the
    // newest.
    constexpr size_t meterBacklogBytes = 16 * 1024;
} // namespace

//==============================================================================
VelvikAudioProcessorEditor::VelvikAudioProcessorEditor (VelvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      sync (p),
      browser (takePageBrowser())
{
    addAndMakeVisible (*browser);
    setWantsKeyboardFocus (true);
    setResizable (true, true);
    applySizeLimits();

    const auto scale = chooseOpeningScale (audioProcessor.uiScale.load());
    audioProcessor.uiScale.store (scale);
    const auto size = sizing.sizeForScale (scale);
    setSize (size.x, size.y);
    sizing.markReady();

    if (const auto cached = UpdateCheck::getCachedUpdate (UpdateCheck::currentVersion))
        showUpdate (*cached);

    UpdateCheck::checkIfDue (UpdateCheck::currentVersion,
                             [safe = juce::Component::SafePointer<VelvikAudioProcessorEditor> (this)] (const UpdateCheck::Info& info)
                             {
                                 if (auto* editor = safe.getComponent())
                                     editor->showUpdate (info);
                             });

    startTimer (timerIntervalMs);

    // Last: a kept web view whose page is already loaded answers at once with its `fit` and
    // `ready`, which need the window sized.
    browser->attach (*this);
}

VelvikAudioProcessorEditor::~VelvikAudioProcessorEditor()
{
    stopTimer();
    sync.endAllGestures();
    if (sizing.isSavePending())
        saveEditorSettings (audioProcessor.uiScale.load());

    removeChildComponent (browser.get());
    returnPageBrowser (std::move (browser));
}

//==============================================================================
void VelvikAudioProcessorEditor::pageMessage (juce::StringRef name, const juce::var& payload)
{
    namespace M = BridgeMessages;
    using Handler = void (*) (VelvikAudioProcessorEditor&, const juce::var&);
    static const std::pair<const char*, Handler> handlers[] {
        { M::ready,         [] (auto& e, const auto&) { e.handleReady(); } },
        { M::updateDismiss, [] (auto&, const auto& v) { UpdateCheck::dismissVersion (v["version"].toString()); } },
        { M::presetSave,    [] (auto& e, const auto& v) { e.savePreset (v); } },
        { M::presetLoad,    [] (auto& e, const auto&) { e.openPresetFile(); } },
        { M::presetDelete,  [] (auto& e, const auto& v) { PresetLibrary::deletePreset (v); e.sendPresetList(); } },
        { M::params,        [] (auto& e, const auto& v) { e.sync.applyParams (v); } },
        { M::panic,         [] (auto& e, const auto&) { e.audioProcessor.clearRequested.exchange (true); } },
        { M::unfocus,       [] (auto& e, const auto&) { e.unfocusPage(); } },
        { M::touch,         [] (auto& e, const auto& v) { e.sync.touchParameter (v["key"].toString(), (bool) v["on"]); } },
        { M::ui,            [] (auto& e, const auto& v) { e.audioProcessor.applyUiPayload (v); } },
        { M::openUrl,       [] (auto&, const auto& v) { ExternalLinks::openInSystemBrowser (v["url"].toString()); } },
        { M::fit,           [] (auto& e, const auto& v) { e.fitContent (v); } },
        { M::resize,        [] (auto& e, const auto& v) { e.resizeToScale (v); } },
    };
    static_assert (std::size (handlers) == M::pageToNative.size());

    for (const auto& [handlerName, handler] : handlers)
        if (name == juce::StringRef (handlerName))
            return handler (*this, payload);
}

//==============================================================================
void VelvikAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (background); }

bool VelvikAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Tab and Shift+Tab bring the keyboard back to the page, whose controls it then moves
    // through (the page hands it back again with Escape); every other key the editor receives
    // belongs to the host.
    if (key.getKeyCode() == juce::KeyPress::tabKey && pageReady
        && ! key.getModifiers().isCtrlDown() && ! key.getModifiers().isAltDown())
    {
        browser->takeKeyboard();
        emit (BridgeMessages::focusPage, BridgeMessages::makeFocusPagePayload (key.getModifiers().isShiftDown()));
        return true;
    }

    HostKeyboard::passOn (*this, key);
    return false;
}

void VelvikAudioProcessorEditor::parentHierarchyChanged()
{
    // The standalone's window is made, or made again, around the editor.
    AppIcon::showOnWindowOf (*this);
}

void VelvikAudioProcessorEditor::resized()
{
    browser->setBounds (getLocalBounds());

    if (const auto scale = sizing.trackResize (getWidth()))
        audioProcessor.uiScale.store (*scale);
}

void VelvikAudioProcessorEditor::timerCallback()
{
    const auto due = sizing.tick (isShowing());
    if (due.settledNow)
        restoreScaleAfterMapping();
    if (due.saveDue)
        saveEditorSettings (audioProcessor.uiScale.load());
    if (due.heightCheckDue)
        fitHeightToWidth();

    if (browserGivenUp)
        return;

    if (browser->hasBrowserProcessEnded())
    {
        recoverFromEndedBrowser();
        return;
    }

    if (! pageReady)
    {
        const auto limit = browser->wasKept() ? ticksToWaitForKeptPage : ticksToWaitForNewPage << newBrowsersReplaced;
        if (++ticksWithoutPage >= limit)
        {
            ticksWithoutPage = 0;
            if (! browser->wasKept())
                newBrowsersReplaced = juce::jmin (newBrowsersReplaced + 1, 4);
            replaceUnresponsiveBrowser();
        }
        return;
    }

    if (endedBrowsersReplaced > 0 && ++ticksWithPage >= ticksToTrustAPage)
        endedBrowsersReplaced = 0;

    sendMeters();

    if (sync.stateChanged())
        sendState();
}

//==============================================================================
void VelvikAudioProcessorEditor::handleReady()
{
    pageReady = true;
    sync.forgetSentValues();
    metersSent = false;
    sendPresetList();
    if (! pendingUpdate.isVoid())
        emit (BridgeMessages::update, pendingUpdate);
}

void VelvikAudioProcessorEditor::sendMeters()
{
    // A web view that has not taken what was sent yet gets no reading now: the one it gets once
    // it has is the newest.
    if (browser->getNumBytesNotYetTaken() > meterBacklogBytes)
        return;

    // A reading that says nothing new (the host stopped, silence) is not sent again on every
    // tick: each one costs the web view a message, a script and a frame. It is repeated often
    // enough that the page never takes its scope for stale; a silent scope the page keeps
    // however old it is, so silence goes out once. A window that is not on screen gets none:
    // the next reading after it shows again goes out as usual.
    if (! isShowing() || ! browser->isVisible())
        return;
    MeterFeed::read (audioProcessor, meterReading);
    if (metersSent && meterReading.sameAs (lastMeters)
        && (meterReading.scopeSilent() || ++ticksSinceMeters < ticksToRepeatMeters))
        return;

    lastMeters = meterReading;
    metersSent = true;
    ticksSinceMeters = 0;

    // The message's text is written directly and handed over as the script it is, with no
    // answer asked for: thirty a second, the generic event path's JSON and re-escaping and the
    // evaluation's reply cost more than the page's drawing of it.
    const auto length = MeterFeed::writeScript (meterReading, metersScript);
    browser->evaluateJavascript (juce::String::fromUTF8 (metersScript.data(), (int) length));
}

void VelvikAudioProcessorEditor::replaceUnresponsiveBrowser()
{
    removeChildComponent (browser.get());
    browser.reset();
    browser = PageBrowser::create();
    addAndMakeVisible (*browser);
    browser->setBounds (getLocalBounds());
    browser->attach (*this);
}

void VelvikAudioProcessorEditor::recoverFromEndedBrowser()
{
    // The page went with the process: nothing it held (a knob's gesture) will be let go by it.
    sync.endAllGestures();
    pageReady = false;
    ticksWithoutPage = 0;
    ticksWithPage = 0;

    if (endedBrowsersReplaced >= endedBrowsersToReplace)
    {
        browserGivenUp = true;
        browser->setVisible (false);
        return;
    }

    // The new page says `ready` and is then sent the current state in full.
    ++endedBrowsersReplaced;
    replaceUnresponsiveBrowser();
}

void VelvikAudioProcessorEditor::fitContent (const juce::var& payload)
{
    if (sizing.setContentHeight (payload["h"]))
    {
        sizing.beginOwnResize(); // new limits may move the window into them
        applySizeLimits();
    }
    fitHeightToWidth();
}

void VelvikAudioProcessorEditor::restoreScaleAfterMapping()
{
    // A window whose mapping changed its width (a window manager's bounce, a host's placeholder
    // size, held to the limits) is asked once for the size of its scale, which none of those
    // sizes changed.
    const auto size = sizing.sizeForScale (audioProcessor.uiScale.load());
    if (getWidth() == size.x)
        return;
    sizing.beginOwnResize();
    setSize (size.x, size.y);
}

void VelvikAudioProcessorEditor::resizeToScale (const juce::var& payload)
{
    const auto size = sizing.sizeForScale (limitWindowScale ((float) (double) payload["s"]));
    audioProcessor.uiScale.store (sizing.takeRequestedWidth (size.x));
    setSize (size.x, size.y);
}

void VelvikAudioProcessorEditor::unfocusPage()
{
    HostKeyboard::handBack (*this);
}

void VelvikAudioProcessorEditor::savePreset (const juce::var& payload)
{
    // The list first, as after an import; then the outcome, which the page reports to the
    // user (a failure keeps the typed name for another try).
    const auto outcome = PresetLibrary::savePreset (payload);
    if (! outcome.refused)
        sendPresetList();
    emit (BridgeMessages::presetSaved, BridgeMessages::makePresetSavedPayload (outcome));
}

void VelvikAudioProcessorEditor::openPresetFile()
{
    presetChooser = std::make_unique<juce::FileChooser> (PresetLibrary::importDialogTitle,
                                                         PresetLibrary::getPresetFolder(),
                                                         PresetLibrary::importDialogPatterns);

    presetChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe = juce::Component::SafePointer<VelvikAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (auto* editor = safe.getComponent())
                                        editor->importPresetFile (chooser.getResult());
                                });
}

void VelvikAudioProcessorEditor::importPresetFile (const juce::File& picked)
{
    if (const auto preset = PresetLibrary::importPresetFile (picked))
    {
        sendPresetList();
        emit (BridgeMessages::presetLoaded, BridgeMessages::makePresetLoadedPayload (*preset));
    }
}

void VelvikAudioProcessorEditor::sendPresetList()
{
    emit (BridgeMessages::presetList, BridgeMessages::makePresetListPayload (PresetLibrary::listPresets()));
}

void VelvikAudioProcessorEditor::showUpdate (const UpdateCheck::Info& info)
{
    pendingUpdate = BridgeMessages::makeUpdatePayload (info);
    if (pageReady)
        emit (BridgeMessages::update, pendingUpdate);
}

//==============================================================================
void VelvikAudioProcessorEditor::applySizeLimits()
{
    // The old aspect goes first: setting the limits fits the window into them, and must not
    // do so at the aspect of the previous content height.
    if (auto* limiter = getConstrainer())
        limiter->setFixedAspectRatio (0.0);

    const auto limits = sizing.limits();
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    if (auto* limiter = getConstrainer())
        limiter->setFixedAspectRatio (limits.aspect);
}

void VelvikAudioProcessorEditor::fitHeightToWidth()
{
    if (const auto height = sizing.correctedHeight (getWidth(), getHeight()))
    {
        sizing.beginOwnResize();
        setBounds (getX(), getY(), getWidth(), *height);
    }
}

void VelvikAudioProcessorEditor::sendState()
{
    emit (BridgeMessages::state, BridgeMessages::makeStatePayload (audioProcessor));
}

void VelvikAudioProcessorEditor::emit (const char* name, const juce::var& payload)
{
    browser->emitEventIfBrowserIsVisible (name, payload);
}
