# Builds a VST3 bundle in the Linux layout:
#   <DESTINATION>/<BUNDLE_NAME>.vst3/Contents/<arch>-linux/<BUNDLE_NAME>.so
# with only the module entry points exported, and optionally a file copied to
# Contents/Resources/moduleinfo.json.
#
# tarnel_add_vst3_bundle(<target> BUNDLE_NAME <name> DESTINATION <dir>
#                        SOURCES <files...> [MODULE_INFO <file>]
#                        [DEFINITIONS <defs...>] [LIBRARIES <libs...>])

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TARNEL_VST3_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(TARNEL_VST3_ARCH aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
  set(TARNEL_VST3_ARCH i386)
else()
  set(TARNEL_VST3_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

function(tarnel_add_vst3_bundle target)
  cmake_parse_arguments(ARG "" "BUNDLE_NAME;DESTINATION;MODULE_INFO" "SOURCES;DEFINITIONS;LIBRARIES" ${ARGN})
  set(bundle "${ARG_DESTINATION}/${ARG_BUNDLE_NAME}.vst3")
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME "${ARG_BUNDLE_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/${TARNEL_VST3_ARCH}-linux"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  # Code pulled in from static libraries stays private to the plug-in too.
  target_link_options(${target} PRIVATE "-Wl,--exclude-libs,ALL")
  if(ARG_MODULE_INFO)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/Contents/Resources"
      COMMAND ${CMAKE_COMMAND} -E copy "${ARG_MODULE_INFO}" "${bundle}/Contents/Resources/moduleinfo.json"
      VERBATIM)
  endif()
endfunction()
