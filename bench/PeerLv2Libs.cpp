// The LV2 libraries (lilv, serd, sord, sratom) that JUCE's LV2 hosting in PeerPlugin.cpp uses.
#include <juce_audio_processors/juce_audio_processors_lv2_libs.cpp>
