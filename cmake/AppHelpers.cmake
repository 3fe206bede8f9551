# Shared helpers so every target of the project gets the same flags and layout.

# Flags for code we write ourselves. Generated QML registration code is built without -Wshadow.
function(app_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wold-style-cast -Wno-sign-conversion)
  get_target_property(_generated ${target} APP_GENERATED_QML)
  if(NOT _generated)
    target_compile_options(${target} PRIVATE -Wshadow)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS
    QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY)
endfunction()

# app_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library for one subsystem folder, aliased as app::NAME. Headers are included
# relative to src/ ("core/log/applogger.h").
function(app_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(app::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  app_set_warnings(${name})
endfunction()

# app_add_qml_module(TARGET URI QML_FILES ... [SOURCES ...])
# Adds a static QML module (URI Tavolen.<Subsystem>) to an existing library target. The generated
# plugin target ${TARGET}plugin is what the executable links.
function(app_add_qml_module target)
  cmake_parse_arguments(ARG "" "URI" "QML_FILES;SOURCES;RESOURCES" ${ARGN})
  string(REPLACE "." "/" _uri_path "${ARG_URI}")
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${_uri_path}"
    QML_FILES ${ARG_QML_FILES}
    SOURCES ${ARG_SOURCES}
    RESOURCES ${ARG_RESOURCES}
    NO_PLUGIN_OPTIONAL)
  # The generated registration code includes headers by their bare names.
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # qmlcachegen's output is compiled into the target itself; it shadows its own parameters.
  foreach(qml IN LISTS ARG_QML_FILES)
    string(REGEX REPLACE "\\.qml$" "_qml.cpp" _cpp "${qml}")
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/.rcc/qmlcache/${target}_${_cpp}"
      TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-Wno-shadow;-Wno-conversion;-Wno-old-style-cast")
  endforeach()
  if(TARGET ${target}plugin)
    set_target_properties(${target}plugin PROPERTIES APP_GENERATED_QML TRUE)
  endif()
endfunction()

# app_sources(OUT_VAR) collects the C++ sources and headers below the current folder.
function(app_sources out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(${out} ${_files} PARENT_SCOPE)
  # Ninja's autogen step does not notice a file added to the folder (its depfile lists only the
  # files it scanned before): when the list changes, drop its stamps so moc runs again.
  set(_list_file "${CMAKE_CURRENT_BINARY_DIR}/app_sources.txt")
  string(JOIN "\n" _now ${_files})
  set(_before "")
  if(EXISTS "${_list_file}")
    file(READ "${_list_file}" _before)
  endif()
  if(NOT _now STREQUAL _before)
    file(WRITE "${_list_file}" "${_now}")
    file(GLOB _stamps "${CMAKE_CURRENT_BINARY_DIR}/*_autogen/timestamp")
    if(_stamps)
      file(REMOVE ${_stamps})
    endif()
  endif()
endfunction()

# app_add_test_suite(NAME SOURCES ... LIBS ...)
# One executable tst_NAME per layer and one CTest entry NAME.Class per test class. Classes are
# found in the sources: TEST_CLASS(X) runs offscreen, TEST_CLASS_XVFB(X) under a real X server,
# TEST_CLASS_DBUS(X) inside a D-Bus session (with an unlocked gnome-keyring where installed).
function(app_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(exe tst_${name})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE app::test_support ${ARG_LIBS})
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${exe} PRIVATE TESTS_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  app_set_warnings(${exe})
  foreach(src IN LISTS ARG_SOURCES)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS "${src}" _lines REGEX "^TEST_CLASS(_XVFB|_DBUS)?\\(")
    foreach(line IN LISTS _lines)
      string(REGEX MATCH "^TEST_CLASS(_XVFB|_DBUS)?\\(([A-Za-z0-9_]+)\\)" _m "${line}")
      set(kind "${CMAKE_MATCH_1}")
      set(cls "${CMAKE_MATCH_2}")
      set(test ${name}.${cls})
      if(kind STREQUAL "_XVFB")
        add_test(NAME ${test} COMMAND xvfb-run -a -s "-screen 0 1280x720x24" $<TARGET_FILE:${exe}> ${cls})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")
      elseif(kind STREQUAL "_DBUS")
        add_test(NAME ${test} COMMAND "${PROJECT_SOURCE_DIR}/tools/with-session-bus.sh" $<TARGET_FILE:${exe}> ${cls})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
      else()
        add_test(NAME ${test} COMMAND ${exe} ${cls})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
      endif()
      set_tests_properties(${test} PROPERTIES TIMEOUT 300)
    endforeach()
  endforeach()
endfunction()
