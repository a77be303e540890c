#include "editor/VelvikAudioProcessorEditor.h"

#include "editor/BridgeMessages.h"
#include "editor/ExternalLinks.h"
#include "editor/HostKeyboard.h"
#include "editor/MeterFeed.h"
#include "engine/VelvikAudioProcessor.h"
#include "storage/EditorSettings.h"
#include "storage/PresetLibrary.h"
#include "storage/UserFolders.h"

#include <VelvikPageData.h>

namespace
{
    const juce::Colour background { VelvikAudioProcessorEditor::editorBackground };

    // The addresses the web view may show: the page served from memory, under the provider's
    // root (a reload, or a jump to an anchor of the page, stays there).
    bool isEmbeddedPage (const juce::String& url)
    {
        const auto& root = juce::WebBrowserComponent::getResourceProviderRoot();
        if (! url.startsWith (root))
            return false;
        const auto rest = url.substring (root.length());
        return rest.isEmpty() || rest == "index.html" || rest.startsWithChar ('#') || rest.startsWithChar ('?');
    }
} // namespace

//==============================================================================
VelvikAudioProcessorEditor::VelvikAudioProcessorEditor (VelvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      sync (p),
      browser (makeBrowserOptions())
{
    addAndMakeVisible (browser);
    setWantsKeyboardFocus (true);
    setResizable (true, true);
    applySizeLimits();

    const auto scale = chooseOpeningScale (audioProcessor.uiScale.load());
    audioProcessor.uiScale.store (scale);
    const auto size = sizing.sizeForScale (scale);
    setSize (size.x, size.y);
    sizing.markReady();

    browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    if (const auto cached = UpdateCheck::getCachedUpdate (UpdateCheck::currentVersion))
        showUpdate (*cached);

    UpdateCheck::checkIfDue (UpdateCheck::currentVersion,
                             [safe = juce::Component::SafePointer<VelvikAudioProcessorEditor> (this)] (const UpdateCheck::Info& info)
                             {
                                 if (auto* editor = safe.getComponent())
                                     editor->showUpdate (info);
                             });

    startTimer (timerIntervalMs);
}

VelvikAudioProcessorEditor::~VelvikAudioProcessorEditor()
{
    stopTimer();
    sync.endAllGestures();
    if (sizing.isSavePending())
        saveEditorSettings (audioProcessor.uiScale.load());
}

//==============================================================================
juce::File VelvikAudioProcessorEditor::browserProfileFolder()
{
    return UserFolders::childOf (UserFolders::getUserDataFolder(), "WebView");
}

juce::WebBrowserComponent::Options VelvikAudioProcessorEditor::makeBrowserOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // The WebView2 settings matter on Windows only, except the profile folder, which the Linux
    // web view takes for its data and cache folders as well.
    const auto webView2 = Options::WinWebView2()
                              .withUserDataFolder (browserProfileFolder())
                              .withBackgroundColour (background)
                              .withStatusBarDisabled();

    auto options = Options()
#if JUCE_WINDOWS
                       .withBackend (Options::Backend::webview2)
#endif
                       .withWinWebView2Options (webView2)
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden();

    namespace M = BridgeMessages;
    const std::pair<const char*, std::function<void (const juce::var&)>> listeners[] {
        { M::ready,         [this] (const juce::var&) { handleReady(); } },
        { M::updateDismiss, [] (const juce::var& v) { UpdateCheck::dismissVersion (v["version"].toString()); } },
        { M::presetSave,    [this] (const juce::var& v) { if (PresetLibrary::savePreset (v)) sendPresetList(); } },
        { M::presetLoad,    [this] (const juce::var&) { openPresetFile(); } },
        { M::presetDelete,  [this] (const juce::var& v) { PresetLibrary::deletePreset (v); sendPresetList(); } },
        { M::params,        [this] (const juce::var& v) { sync.applyParams (v); } },
        { M::panic,         [this] (const juce::var&) { audioProcessor.clearRequested.exchange (true); } },
        { M::unfocus,       [this] (const juce::var&) { unfocusPage(); } },
        { M::touch,         [this] (const juce::var& v) { sync.touchParameter (v["key"].toString(), (bool) v["on"]); } },
        { M::ui,            [this] (const juce::var& v) { audioProcessor.applyUiPayload (v); } },
        { M::openUrl,       [] (const juce::var& v) { ExternalLinks::openInSystemBrowser (v["url"].toString()); } },
        { M::fit,           [this] (const juce::var& v) { fitContent (v); } },
        { M::resize,        [this] (const juce::var& v) { resizeToScale (v); } },
    };
    static_assert (std::size (listeners) == M::pageToNative.size());

    for (const auto& [name, handler] : listeners)
        options = options.withEventListener (name, handler);

    return options.withResourceProvider ([] (const juce::String& path) { return serveResource (path); });
}

std::optional<juce::WebBrowserComponent::Resource> VelvikAudioProcessorEditor::serveResource (const juce::String& path)
{
    const auto slash = path.indexOfChar ('/');
    const auto rest = slash < 0 ? juce::String() : path.substring (slash + 1);

    if (rest.isNotEmpty() && rest != "index.html")
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const std::byte*> (VelvikPage::index_html);
    return juce::WebBrowserComponent::Resource { { bytes, bytes + VelvikPage::index_htmlSize }, "text/html" };
}

//==============================================================================
void VelvikAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (background); }

bool VelvikAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Every key the editor receives belongs to the host.
    HostKeyboard::passOn (*this, key);
    return false;
}

void VelvikAudioProcessorEditor::resized()
{
    browser.setBounds (getLocalBounds());

    if (const auto scale = sizing.trackResize (getWidth()))
        audioProcessor.uiScale.store (*scale);
}

void VelvikAudioProcessorEditor::timerCallback()
{
    const auto due = sizing.tick();
    if (due.saveDue)
        saveEditorSettings (audioProcessor.uiScale.load());
    if (due.heightCheckDue)
        fitHeightToWidth();

    if (! pageReady)
        return;

    emit (BridgeMessages::meters, MeterFeed::makeMetersPayload (audioProcessor));

    if (sync.stateChanged())
        sendState();
}

//==============================================================================
void VelvikAudioProcessorEditor::handleReady()
{
    pageReady = true;
    sync.forgetSentValues();
    sendPresetList();
    if (! pendingUpdate.isVoid())
        emit (BridgeMessages::update, pendingUpdate);
}

void VelvikAudioProcessorEditor::fitContent (const juce::var& payload)
{
    if (sizing.setContentHeight (payload["h"]))
        applySizeLimits();
    fitHeightToWidth();
}

void VelvikAudioProcessorEditor::resizeToScale (const juce::var& payload)
{
    const auto size = sizing.sizeForScale (limitWindowScale ((float) (double) payload["s"]));
    setSize (size.x, size.y);
}

void VelvikAudioProcessorEditor::unfocusPage()
{
    HostKeyboard::handBack (*this);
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
        setBounds (getX(), getY(), getWidth(), *height);
}

void VelvikAudioProcessorEditor::sendState()
{
    emit (BridgeMessages::state, BridgeMessages::makeStatePayload (audioProcessor));
}

void VelvikAudioProcessorEditor::emit (const char* name, const juce::var& payload)
{
    browser.emitEventIfBrowserIsVisible (name, payload);
}

//==============================================================================
void VelvikAudioProcessorEditor::DarkWebBrowser::paint (juce::Graphics& g)
{
    juce::WebBrowserComponent::paint (g);
    g.fillAll (background);
}

bool VelvikAudioProcessorEditor::DarkWebBrowser::pageAboutToLoad (const juce::String& newURL)
{
    if (isEmbeddedPage (newURL))
        return true;

    ExternalLinks::openInSystemBrowser (newURL);
    return false;
}

void VelvikAudioProcessorEditor::DarkWebBrowser::newWindowAttemptingToLoad (const juce::String& newURL)
{
    ExternalLinks::openInSystemBrowser (newURL);
}
