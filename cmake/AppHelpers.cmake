# Shared helpers so every target of the project gets the same flags and layout.

# Warnings as errors on our own targets (CI turns it on; off by default, so that a newer
# compiler's new warning does not stop a developer's build).
option(TAVOLEN_WERROR "Treat warnings in our own targets as errors" OFF)

# Flags for code we write ourselves. Generated QML registration code is built without -Wshadow.
function(app_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wold-style-cast -Wno-sign-conversion)
  get_target_property(_generated ${target} APP_GENERATED_QML)
  if(NOT _generated)
    target_compile_options(${target} PRIVATE -Wshadow)
  endif()
  if(TAVOLEN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_KEYWORDS
    QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()

# Build cost. Switches, all on by default; tools/build-cost.sh measures what they save.
option(TAVOLEN_PCH "Precompiled headers shared by the libraries and test executables" ON)
option(TAVOLEN_UNITY_BUILD "Compile the sources of libraries and test executables in unity batches" ON)
set(APP_UNITY_BATCH_SIZE 8 CACHE STRING "Most sources per unity batch")
# The compile time of a batch grows with its source: about 0.08 CPU-s per kilobyte of test code
# and 0.1 of coroutine-heavy driver code on GCC 12 at -Og, beside a fixed second or two.
set(APP_UNITY_BATCH_KB 40 CACHE STRING "Most kilobytes of source per unity batch")
# qmlcachegen's generated sources in batches too (see _app_qmlcache_batches). On by default with the
# unity batches; the sanitizer tree compiles our sources one by one but keeps these batched, since
# they are generated code that no include mistake of ours can hide in.
option(TAVOLEN_QML_CACHE_BATCHES "Compile qmlcachegen's output in batches" ${TAVOLEN_UNITY_BUILD})
# Debug information stays in .dwo files beside the objects, so the links that follow every small
# change do not copy it into each executable; gdb reads it from there.
option(TAVOLEN_SPLIT_DWARF "Keep debug information in .dwo files beside the objects" ON)
if(TAVOLEN_SPLIT_DWARF)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
endif()
# Sanitizers (a -fsanitize= list such as "address,undefined", which the asan preset sets) for
# every target of the tree, generated code and the shared precompiled headers included, so that
# all objects of a program agree. Their symbolizer reads no .dwo files: with TAVOLEN_SPLIT_DWARF a
# report's stack has no file, line or inlined frame, so the asan preset turns it off.
set(TAVOLEN_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize= (empty: none)")
if(TAVOLEN_SANITIZE)
  # Frame pointers keep the sanitizers' fast unwinder, and so every report's stack, whole.
  add_compile_options(-fsanitize=${TAVOLEN_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TAVOLEN_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang 14 cannot place the function check's prologue data beside a coroutine's split parts
    # ("Cannot represent a difference across sections"); GCC has no such check to compare with.
    add_compile_options(-fno-sanitize=function)
    add_link_options(-fno-sanitize=function)
  endif()
endif()
# Clang records its headers' modification times in a precompiled header, so a fresh clone would
# miss the compiler cache on every file that uses one.
if(TAVOLEN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
# The sanitizers' run-time options for the tests: any report fails its test, with its stack.
set(APP_SANITIZER_ENV
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:report_error_type=1")
set(APP_ASAN_OPTIONS "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1")
# Leak checks (app_add_test_suite LEAK_CHECK) record each allocation's stack with the slow unwinder:
# the fast one stops at the first library built without frame pointers, where a leak of ours
# cannot be told from one of the library's. The suppressions name only libraries' own state.
set(APP_LEAK_CHECK_OPTIONS "detect_leaks=1:fast_unwind_on_malloc=0")
set(APP_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
# Every small change relinks the test executables: LLVM's linker does that about four times
# faster than the GNU one. Used when the compiler can drive it.
option(TAVOLEN_LLD "Link with lld when it is installed" ON)
if(TAVOLEN_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" APP_HAS_LLD)
  if(APP_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Precompiled headers: two shared sets, each compiled once by a small target of its own and reused
# (REUSE_FROM) by every library and test executable made through the helpers, so a new module gets
# them without asking. "core" (standard library, Qt Core and Network, QCoro) serves every target;
# "quick" adds Qt Gui, Qml and Quick for targets that link Qt Quick and for their tests.
# Only headers that most files of a layer include belong here: every file that uses a set sees
# all of it. Qt Test is left out: its headers read QT_TESTCASE_BUILDDIR, which differs between
# test executables, and GCC does not use a precompiled header built with another value.
# ccache caches a compile that uses a precompiled header only with the sloppiness
# "pch_defines,time_macros"; the default preset's compiler launcher sets it.
set(APP_PCH_CORE_HEADERS
  <algorithm> <chrono> <cmath> <functional> <map> <memory> <optional> <stdexcept> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QList> <QMap> <QMetaType> <QObject> <QPointer> <QRegularExpression>
  <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantMap>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QCoroTask> <QCoroSignal> <QCoroTimer> <QCoroNetworkReply>)
set(APP_PCH_QUICK_HEADERS ${APP_PCH_CORE_HEADERS}
  <QColor> <QGuiApplication> <QImage> <QQmlEngine> <QtQml/qqmlregistration.h>)
set(APP_PCH_CORE_LIBS Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network)
set(APP_PCH_QUICK_LIBS ${APP_PCH_CORE_LIBS} Qt6::Gui Qt6::Qml Qt6::Quick)

# The target that compiles set `kind` (core or quick); made on first use.
function(_app_pch_owner kind out)
  set(owner app_pch_${kind})
  if(NOT TARGET ${owner})
    set(_stub "${PROJECT_BINARY_DIR}/app_pch/${kind}.cpp")
    if(NOT EXISTS "${_stub}")
      file(WRITE "${_stub}" "// Compiles the shared precompiled header set \"${kind}\" (see cmake/AppHelpers.cmake).\n")
    endif()
    string(TOUPPER "${kind}" _kind)
    add_library(${owner} OBJECT "${_stub}")
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${owner} PRIVATE ${APP_PCH_${_kind}_LIBS})
    app_set_warnings(${owner})
    target_precompile_headers(${owner} PRIVATE ${APP_PCH_${_kind}_HEADERS})
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# Gives `target` the precompiled header set `kind` and records the kind for the tests of `target`.
function(app_use_pch target kind)
  set_target_properties(${target} PROPERTIES APP_PCH_KIND ${kind})
  if(TAVOLEN_PCH)
    _app_pch_owner(${kind} _owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  endif()
endfunction()

# The set for a target that links `libs`: quick when one of them is Qt Quick or Qml, or is one of
# our libraries that uses the quick set; core otherwise.
function(_app_pch_kind_for out)
  set(_kind core)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^Qt6?::(Quick|Qml|QuickControls2|QuickTest)$")
      set(_kind quick)
    elseif(TARGET ${lib})
      get_target_property(_real ${lib} ALIASED_TARGET)
      if(NOT _real)
        set(_real ${lib})
      endif()
      get_target_property(_k ${_real} APP_PCH_KIND)
      if(_k STREQUAL "quick")
        set(_kind quick)
      endif()
    endif()
  endforeach()
  set(${out} ${_kind} PARENT_SCOPE)
endfunction()

# Unity batches. A batch is one translation unit that includes several .cpp files, so names at
# file scope (a helper function or constant in an anonymous namespace, a static, a macro, a
# `using namespace`) are shared by every file of the batch: two files that both define `opt()` in
# their anonymous namespaces break the build. Sources are batched by folder (the .cpp files of one
# folder, in name order, up to a budget of source size), so a clash can only come from a file of
# the same folder.
# Prefer renaming one of two clashing helpers; where a file cannot join a batch (or should not: one
# that takes most of a batch's time alone only slows every rebuild of its neighbours), opt it out
# with app_no_unity() before the app_add_library() or app_add_test_suite() call, on one line that
# says why.
# Files with their own compile options (qmlcachegen's output) are compiled on their own anyway.

# app_no_unity(FILE "reason")
# Keeps FILE of the current folder out of the unity batches.
function(app_no_unity file reason)
  if(reason STREQUAL "")
    message(FATAL_ERROR "app_no_unity(${file}): say why the file cannot join a unity batch")
  endif()
  set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# A .cpp included by a batch counts as a header to GCC, which then warns about every lambda or
# coroutine frame that holds a type from the file's anonymous namespace.
function(_app_unity_warnings target)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Batches the .cpp files among `ARGN` by folder, in name order: a batch takes files until the
# next one would bring its source over APP_UNITY_BATCH_KB kilobytes or its count over
# APP_UNITY_BATCH_SIZE. A file larger than the budget makes a batch of its own.
function(_app_unity_by_folder target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  _app_unity_warnings(${target})
  math(EXPR _budget "${APP_UNITY_BATCH_KB} * 1024")
  set(_sources ${ARGN})
  list(SORT _sources)
  foreach(src IN LISTS _sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(_skip "${src}" SKIP_UNITY_BUILD_INCLUSION)
    if(_skip)
      continue()
    endif()
    get_filename_component(_path "${src}" ABSOLUTE)
    get_filename_component(_dir "${_path}" DIRECTORY)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_dir}")
    string(MAKE_C_IDENTIFIER "${_rel}" _id)
    file(SIZE "${_path}" _size)
    if(NOT DEFINED _batch_${_id})
      set(_batch_${_id} 0)
      set(_bytes_${_id} 0)
      set(_count_${_id} 0)
    endif()
    math(EXPR _bytes "${_bytes_${_id}} + ${_size}")
    if(_count_${_id} GREATER 0 AND (_bytes GREATER _budget OR NOT _count_${_id} LESS APP_UNITY_BATCH_SIZE))
      math(EXPR _batch_${_id} "${_batch_${_id}} + 1")
      set(_bytes ${_size})
      set(_count_${_id} 0)
    endif()
    set(_bytes_${_id} ${_bytes})
    math(EXPR _count_${_id} "${_count_${_id}} + 1")
    set_source_files_properties("${src}" PROPERTIES UNITY_GROUP "${_id}_${_batch_${_id}}")
  endforeach()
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
  _app_pch_kind_for(_kind ${ARG_PUBLIC_LIBS} ${ARG_PRIVATE_LIBS})
  app_use_pch(${name} ${_kind})
  if(TAVOLEN_UNITY_BUILD)
    _app_unity_by_folder(${name} ${ARG_SOURCES})
  endif()
endfunction()

# app_use_headers_of(TARGET LIB ...)
# TARGET compiles against the headers of our libraries LIB (their include folders and definitions,
# their own dependencies' too) without linking them: for a plugin whose host program holds those
# libraries and exports what the plugin uses from them (app_export_to_plugin).
function(app_use_headers_of target)
  foreach(lib IN LISTS ARGN)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
endfunction()

# app_export_to_plugin(EXE PLUGIN)
# EXE loads PLUGIN at run time (dlopen), and PLUGIN uses code of ours that EXE holds. EXE exports
# exactly the symbols PLUGIN leaves undefined (a dynamic list read from the built plugin by
# cmake/PluginImports.cmake), not its whole symbol table: the loader's work at start-up and the
# binary's size stay as they are. EXE therefore links after PLUGIN; the list is rewritten only
# when it changes, so a change inside the plugin does not relink EXE. What EXE does not hold
# itself (code of ours that only the plugin calls) it cannot export: the plugin then fails to
# load, which the loader reports (see app.ProgramTest).
function(app_export_to_plugin exe plugin)
  set(_list "${CMAKE_CURRENT_BINARY_DIR}/${exe}-${plugin}.exports")
  add_custom_command(OUTPUT "${_list}"
    COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DPLUGIN=$<TARGET_FILE:${plugin}>" "-DOUT=${_list}"
      -P "${PROJECT_SOURCE_DIR}/cmake/PluginImports.cmake"
    DEPENDS ${plugin} "${PROJECT_SOURCE_DIR}/cmake/PluginImports.cmake"
    COMMENT "Symbols ${exe} exports to ${plugin}"
    VERBATIM)
  add_custom_target(${exe}_${plugin}_exports DEPENDS "${_list}")
  add_dependencies(${exe} ${exe}_${plugin}_exports)
  target_link_options(${exe} PRIVATE "LINKER:--dynamic-list=${_list}")
  set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS "${_list}")
endfunction()

# qmlcachegen writes one .cpp per QML or JS file, compiled into the target itself; each holds its
# file in a namespace of its own and shadows its own parameters. Compiled one by one, every file
# pays Qt Qml's headers and templates again (about 4 CPU-s even for a JS file of a few lines), so
# with TAVOLEN_QML_CACHE_BATCHES they are compiled in batches: one generated .cpp includes several of
# them, by weight (one per file plus one per 4 KB of QML) up to APP_QML_BATCH_WEIGHT, so a batch
# stays a small object. The precompiled headers are left out: they hold little of what the
# generated code uses and cost more to load than they save there (measured in pairs: a batch of
# four compiles in about half the CPU time without them).
set(APP_QML_BATCH_WEIGHT 8 CACHE STRING "Weight of one batch of qmlcachegen output (1 a file, 1 per 4 KB of QML)")
# Writes the batch `_batch` of `_members` for `target` (a macro: it works on the caller's variables).
macro(_app_qmlcache_flush target)
  if(_members)
    set(_file "${_dir}/${target}_qmlcache_batch_${_batch}.cpp")
    set(_text "// qmlcachegen's output for ${target}, compiled as one unit (see cmake/AppHelpers.cmake).\n")
    foreach(_m IN LISTS _members)
      string(APPEND _text "#include \"${_m}\"\n")
    endforeach()
    file(GENERATE OUTPUT "${_file}" CONTENT "${_text}")
    set_source_files_properties(${_members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${_file}")
    set_source_files_properties("${_file}" TARGET_DIRECTORY ${target} PROPERTIES
      GENERATED TRUE COMPILE_OPTIONS "${_options}" SKIP_PRECOMPILE_HEADERS ON
      SKIP_UNITY_BUILD_INCLUSION ON OBJECT_DEPENDS "${_members}")
    math(EXPR _batch "${_batch} + 1")
    set(_members "")
    set(_weight 0)
  endif()
endmacro()

function(_app_qmlcache_batches target)
  set(_options "-Wno-shadow;-Wno-conversion;-Wno-old-style-cast")
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/.rcc/qmlcache")
  set(_batch 0)
  set(_weight 0)
  set(_members "")
  foreach(qml IN LISTS ARGN)
    get_source_file_property(_skip "${qml}" QT_QML_SKIP_CACHEGEN)
    if(_skip OR NOT qml MATCHES "\\.(qml|js|mjs)$")
      continue()
    endif()
    string(REGEX REPLACE "\\.(qml|js|mjs)$" "_\\1.cpp" _cpp "${qml}")
    set(_gen "${_dir}/${target}_${_cpp}")
    set_source_files_properties("${_gen}" TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_OPTIONS "${_options}" SKIP_PRECOMPILE_HEADERS ON)
    if(NOT TAVOLEN_QML_CACHE_BATCHES)
      continue()
    endif()
    file(SIZE "${CMAKE_CURRENT_SOURCE_DIR}/${qml}" _size)
    math(EXPR _w "1 + ${_size} / 4096")
    math(EXPR _sum "${_weight} + ${_w}")
    if(_sum GREATER APP_QML_BATCH_WEIGHT)
      _app_qmlcache_flush(${target})
    endif()
    list(APPEND _members "${_gen}")
    math(EXPR _weight "${_weight} + ${_w}")
  endforeach()
  _app_qmlcache_flush(${target})
endfunction()

# app_add_qml_module(TARGET URI QML_FILES ... [SOURCES ...])
# Adds a static QML module (URI Tavolen.<Subsystem>) to an existing library target. The generated
# plugin target ${TARGET}plugin is what the executable links.
function(app_add_qml_module target)
  cmake_parse_arguments(ARG "" "URI" "QML_FILES;SOURCES;RESOURCES" ${ARGN})
  string(REPLACE "." "/" _uri_path "${ARG_URI}")
  # Every QML and JS file of a module sits in one resource folder, qrc:/<URI path>/qml/<File>,
  # wherever it lies in the source tree: routes name pages by that address, and files reach each
  # other through the folder's implicit import and relative JS imports.
  foreach(qml IN LISTS ARG_QML_FILES)
    get_filename_component(_name "${qml}" NAME)
    set_source_files_properties("${qml}" PROPERTIES QT_RESOURCE_ALIAS "qml/${_name}")
  endforeach()
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${_uri_path}"
    QML_FILES ${ARG_QML_FILES}
    SOURCES ${ARG_SOURCES}
    RESOURCES ${ARG_RESOURCES}
    NO_PLUGIN_OPTIONAL)
  # The generated registration code includes headers by their bare names: every folder of the
  # module that holds headers is on its include path.
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(_dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(h IN LISTS _headers)
    get_filename_component(_d "${h}" DIRECTORY)
    list(APPEND _dirs "${_d}")
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  target_include_directories(${target} PRIVATE ${_dirs})
  _app_qmlcache_batches(${target} ${ARG_QML_FILES})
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

# app_add_test_suite(NAME SOURCES ... LIBS ... [PREFIX P] [LEAK_CHECK])
# One executable tst_NAME per layer and one CTest entry NAME.Class (P.Class with PREFIX: a second
# executable of a layer keeps the layer's test names) per test class. Classes are
# found in the sources: TEST_CLASS(X) runs offscreen, TEST_CLASS_XVFB(X) under a real X server,
# TEST_CLASS_DBUS(X) inside a D-Bus session (with an unlocked gnome-keyring where installed),
# TEST_CLASS_XVFB_DBUS(X) under a real X server inside such a session (the whole program's window
# with its credential store). A class that needs a resource no other may use at the same time (a
# fixed port) gets it afterwards: set_tests_properties(NAME.Class PROPERTIES RESOURCE_LOCK port_N).
# LEAK_CHECK: built with TAVOLEN_SANITIZE, a leak found at a test's exit fails it.
function(app_add_test_suite name)
  cmake_parse_arguments(ARG "LEAK_CHECK" "PREFIX" "SOURCES;LIBS" ${ARGN})
  set(exe tst_${name})
  set(prefix ${name})
  if(ARG_PREFIX)
    set(prefix ${ARG_PREFIX})
  endif()
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE app::test_support ${ARG_LIBS})
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${exe} PRIVATE TESTS_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  app_set_warnings(${exe})
  # The tests of a layer share its precompiled headers.
  _app_pch_kind_for(_kind ${ARG_LIBS})
  app_use_pch(${exe} ${_kind})
  if(TAVOLEN_UNITY_BUILD)
    _app_unity_by_folder(${exe} ${ARG_SOURCES})
  endif()
  foreach(src IN LISTS ARG_SOURCES)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS "${src}" _lines REGEX "^TEST_CLASS(_XVFB_DBUS|_XVFB|_DBUS)?\\(")
    foreach(line IN LISTS _lines)
      string(REGEX MATCH "^TEST_CLASS(_XVFB_DBUS|_XVFB|_DBUS)?\\(([A-Za-z0-9_]+)\\)" _m "${line}")
      set(kind "${CMAKE_MATCH_1}")
      set(cls "${CMAKE_MATCH_2}")
      set(test ${prefix}.${cls})
      if(kind STREQUAL "_XVFB_DBUS")
        add_test(NAME ${test} COMMAND "${PROJECT_SOURCE_DIR}/tools/with-session-bus.sh"
          "${PROJECT_SOURCE_DIR}/tools/with-xvfb.sh" $<TARGET_FILE:${exe}> ${cls})
        # Mesa's shader cache would sit in the test's own temporary cache folder, gone at its end.
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;MESA_SHADER_CACHE_DISABLE=true")
      elseif(kind STREQUAL "_XVFB")
        add_test(NAME ${test} COMMAND "${PROJECT_SOURCE_DIR}/tools/with-xvfb.sh" $<TARGET_FILE:${exe}> ${cls})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")
      elseif(kind STREQUAL "_DBUS")
        add_test(NAME ${test} COMMAND "${PROJECT_SOURCE_DIR}/tools/with-session-bus.sh" $<TARGET_FILE:${exe}> ${cls})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
      else()
        add_test(NAME ${test} COMMAND ${exe} ${cls})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
      endif()
      set_tests_properties(${test} PROPERTIES TIMEOUT 300)
      if(TAVOLEN_SANITIZE)
        if(ARG_LEAK_CHECK)
          set(_asan "ASAN_OPTIONS=${APP_ASAN_OPTIONS}:${APP_LEAK_CHECK_OPTIONS}"
            "LSAN_OPTIONS=suppressions=${APP_LSAN_SUPPRESSIONS}:print_suppressions=0")
        else()
          set(_asan "ASAN_OPTIONS=${APP_ASAN_OPTIONS}:detect_leaks=0")
        endif()
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${APP_SANITIZER_ENV} ${_asan})
      endif()
    endforeach()
  endforeach()
endfunction()
