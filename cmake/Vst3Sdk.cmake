# Locates Steinberg's VST3 interface headers (pluginterfaces). Debian ships
# them inside juce-modules-source-data; -DTARNEL_VST3_SDK_DIR=<dir> points
# elsewhere.
find_path(TARNEL_VST3_SDK_DIR
  NAMES pluginterfaces/base/funknown.h
  PATHS /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
  DOC "Folder that holds pluginterfaces/ of the VST3 SDK"
  NO_DEFAULT_PATH)
if(NOT EXISTS "${TARNEL_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3 SDK interfaces not found: install juce-modules-source-data "
                      "or set TARNEL_VST3_SDK_DIR to a folder holding pluginterfaces/")
endif()
message(STATUS "VST3 SDK interfaces: ${TARNEL_VST3_SDK_DIR}")
