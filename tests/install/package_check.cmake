# The library alone, as a distribution builds it: configured without the test
# and benchmark frameworks in another folder, with prefix /usr and Debian's
# multiarch libdir, installed with DESTDIR, with the main build's generator.
# Then: the object holding a __FILE__ is byte for byte that of the main
# build; hestrel.pc answers with no Qt in sight and names folders that exist;
# a C-only, a Fortran-only and a C++14 project build and run against the
# prefix through CMake and pkg-config; hestrel-qt.pc keeps a C++20 program
# C++20; a C host keeps its own "failure" and "errHand_zkfile" to itself;
# every declared function links; the installed examples build against the
# prefix with the commands of docs/install.md, with the strictest warnings
# as errors, and leave the home untouched.
# Inputs: SOURCE_DIR, WORK_DIR, MAIN_BUILD, BUILD_TYPE, SANITIZE, GENERATOR,
# MAKE_PROGRAM, PYTHON, C/CXX/Fortran compilers.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(root ${WORK_DIR}/root)
set(libdir lib/x86_64-linux-gnu)

# The main build's generator: the objects compared below depend on it.
set(generator -G "${GENERATOR}")
if(MAKE_PROGRAM)
  list(APPEND generator "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${generator}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DHESTREL_SANITIZE=${SANITIZE}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_Fortran_COMPILER=${Fortran_COMPILER}
    -DBUILD_TESTING=OFF -DHESTREL_BENCHMARKS=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=${libdir})
run(${CMAKE_COMMAND} --build ${build} -j 4)

# Builds in different folders give the same bytes.
file(GLOB_RECURSE main_object ${MAIN_BUILD}/zkfile/CMakeFiles/hestrel_objects.dir/*/user_dirs.cpp.o)
file(GLOB_RECURSE object ${build}/zkfile/CMakeFiles/hestrel_objects.dir/*/user_dirs.cpp.o)
if(NOT main_object OR NOT object)
  message(FATAL_ERROR "user_dirs.cpp.o not found in ${MAIN_BUILD} or ${build}")
endif()
list(GET main_object 0 main_object)
list(GET object 0 object)
run(${CMAKE_COMMAND} -E compare_files ${main_object} ${object})
# The sanitizers' own reports name the sources by their full path, so a
# sanitized build is checked for the build folder only.
set(unwanted "${build}")
if(NOT SANITIZE)
  set(unwanted "${SOURCE_DIR}|${build}")
endif()
file(STRINGS ${object} leaked REGEX "${unwanted}")
if(leaked)
  message(FATAL_ERROR "build paths in ${object}: ${leaked}")
endif()

set(ENV{DESTDIR} ${root})
run(${CMAKE_COMMAND} --install ${build})
unset(ENV{DESTDIR})

set(pcdir ${root}/usr/${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
# hestrel.pc needs nothing but the library: no other .pc file is visible.
file(MAKE_DIRECTORY ${WORK_DIR}/no_pc)
set(ENV{PKG_CONFIG_LIBDIR} ${WORK_DIR}/no_pc)
run(pkg-config --cflags --libs hestrel)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-[IL](.*)")
    if(NOT IS_DIRECTORY "${CMAKE_MATCH_1}")
      message(FATAL_ERROR "pkg-config names a missing folder: ${flag}")
    endif()
  endif()
endforeach()
foreach(file include/hestrel/zkerr.h include/hestrel/hestrel_export.h ${libdir}/libhestrel.so.0
             share/doc/hestrel/docs/api.md share/doc/hestrel/README.md
             share/doc/hestrel/examples/example.c)
  if(NOT EXISTS ${root}/usr/${file})
    message(FATAL_ERROR "${file} not installed under ${root}/usr")
  endif()
endforeach()
file(GLOB_RECURSE internal_headers ${root}/usr/include/*/internal/*)
if(internal_headers)
  message(FATAL_ERROR "internal headers installed: ${internal_headers}")
endif()

set(consumer_flags)
if(SANITIZE)
  set(consumer_flags "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
endif()
set(ENV{LD_LIBRARY_PATH} ${root}/usr/${libdir})
set(ENV{ASAN_OPTIONS} detect_leaks=0)

# Configures and builds a consumer project of this folder.
function(consumer name)
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/${name} -B ${WORK_DIR}/${name} ${generator}
      -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_Fortran_COMPILER=${Fortran_COMPILER}
      ${consumer_flags} ${ARGN})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${name})
endfunction()

# Runs a consumer's program; its standard output must be expected.
function(expect program expected)
  run(${program})
  if(NOT run_output STREQUAL "${expected}")
    message(FATAL_ERROR "${program} printed: ${run_output}")
  endif()
endfunction()

# C and Fortran: Qt and Threads cannot be found, and need not be.
consumer(consumer_c -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON)
foreach(program consumer_c consumer_c_pc)
  expect(${WORK_DIR}/consumer_c/${program} "dir/name\n")
endforeach()
execute_process(COMMAND ${WORK_DIR}/consumer_c/host_names RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "host done\n" OR NOT err MATCHES "zkfile_mkdir: Null path")
  message(FATAL_ERROR "a host's own failure or errHand_zkfile took over (${rc}):\n${out}\n${err}")
endif()

# A required component that cannot be had fails the configure with its
# reason, not only with hestrel_FOUND set to FALSE.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer_c_components
                        -B ${WORK_DIR}/consumer_c_components ${generator}
                        -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_C_COMPILER=${C_COMPILER} "-DCOMPONENTS=Qt;Nope"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# CMake wraps the reason over lines.
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(rc EQUAL 0 OR NOT flat MATCHES "Reason given by package: the component Qt needs the CXX language enabled; "
   OR NOT flat MATCHES "the package has no component Nope")
  message(FATAL_ERROR "a missing component's reason was not given (${rc}):\n${out}")
endif()

consumer(consumer_fortran -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON)
expect(${WORK_DIR}/consumer_fortran/consumer_fortran "fortran 2 b.dat 1\n")

# C++: Qt Core comes with hestrel::hestrel_qt and hestrel-qt.pc.
unset(ENV{PKG_CONFIG_LIBDIR})
run(pkg-config --cflags --libs hestrel-qt)
if(run_output MATCHES "-std=" OR NOT run_output MATCHES "-lQt6Core" OR NOT run_output MATCHES "-lhestrel")
  message(FATAL_ERROR "hestrel-qt.pc names a standard, or lacks Qt Core or the library: ${run_output}")
endif()
run(pkg-config --variable=prefix hestrel-qt)
string(STRIP "${run_output}" qt_pc_prefix)
if(NOT IS_DIRECTORY "${qt_pc_prefix}/include/hestrel")
  message(FATAL_ERROR "hestrel-qt.pc's prefix is not the installation's: ${qt_pc_prefix}")
endif()

# A program built by hand as C++20 with those flags after the standard stays
# C++20; as C++14 it fails on the header's own message.
run(pkg-config --cflags hestrel-qt)
separate_arguments(qt_cflags UNIX_COMMAND "${run_output}")
run(pkg-config --libs hestrel-qt)
separate_arguments(qt_libs UNIX_COMMAND "${run_output}")
set(sanitize_flags)
if(SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined)
endif()
set(standard_source ${CMAKE_CURRENT_LIST_DIR}/consumer/standard_kept.cpp)
run(${CXX_COMPILER} -std=c++20 ${qt_cflags} ${standard_source} ${qt_libs} ${sanitize_flags}
    -o ${WORK_DIR}/standard_kept)
run(${WORK_DIR}/standard_kept)
string(STRIP "${run_output}" standard)
if(NOT standard MATCHES "^[0-9]+$" OR standard LESS 202002)
  message(FATAL_ERROR "a C++20 program built with hestrel-qt.pc's flags is C++ ${standard}")
endif()
execute_process(COMMAND ${CXX_COMPILER} -std=c++14 ${qt_cflags} -fsyntax-only ${standard_source}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "pelmoravine_preferences.hpp needs C\\+\\+17 or newer")
  message(FATAL_ERROR "a C++14 program met no plain message (${rc}):\n${out}")
endif()
# With hestrel.pc's flags alone no Qt is on the include path: each
# Qt-typed header stops on its own message, naming hestrel-qt.
run(pkg-config --cflags hestrel)
separate_arguments(plain_cflags UNIX_COMMAND "${run_output}")
foreach(header zkpref.hpp pelmoravine_preferences.hpp)
  set(without_qt_source ${WORK_DIR}/without_qt_${header}.cpp)
  file(WRITE ${without_qt_source} "#include <hestrel/${header}>\nint main() { return 0; }\n")
  execute_process(COMMAND ${CXX_COMPILER} -std=c++17 ${plain_cflags} -fsyntax-only ${without_qt_source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "." "\\." header_pattern "${header}")
  if(rc EQUAL 0 OR NOT out MATCHES
     "${header_pattern} needs Qt Core: use hestrel::hestrel_qt \\(CMake\\) or hestrel-qt \\(pkg-config\\)")
    message(FATAL_ERROR "${header} with hestrel.pc alone met no plain message (${rc}):\n${out}")
  endif()
endforeach()
set(interface_source ${WORK_DIR}/interface_link.cpp)
run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interface_list.py ${root}/usr/include/hestrel
    ${SOURCE_DIR}/cmake/exports ${interface_source})
consumer(consumer -DINTERFACE_SOURCE=${interface_source})
foreach(program consumer_cxx consumer_cxx_pc)
  expect(${WORK_DIR}/consumer/${program} "dir/name\n")
endforeach()
expect(${WORK_DIR}/consumer/consumer_cxx_plain "WARNING captured\n")
run(${WORK_DIR}/consumer/interface_link)
if(NOT run_output MATCHES "^[0-9]+ names\n$")
  message(FATAL_ERROR "interface_link printed: ${run_output}")
endif()
# The installed examples, built from the installed tree with the commands
# docs/install.md gives (CMAKE_PREFIX_PATH alone finds the package and its
# .pc files; the build tree's run path finds the library), run in an empty
# home: the C example makes its folders in its own scratch folder. They
# build with the strictest warnings as errors, the installed headers
# included as ordinary ones so that their warnings are not hidden.
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{LD_LIBRARY_PATH})
set(examples ${WORK_DIR}/examples)
set(strict "-Wall -Wextra -Wpedantic -Werror")
run(${CMAKE_COMMAND} -S ${root}/usr/share/doc/hestrel/examples -B ${examples} ${generator}
    -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_Fortran_COMPILER=${Fortran_COMPILER} ${consumer_flags}
    -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON "-DCMAKE_C_FLAGS=${strict}" "-DCMAKE_CXX_FLAGS=${strict}"
    "-DCMAKE_Fortran_FLAGS=${strict}")
run(${CMAKE_COMMAND} --build ${examples})
set(home ${WORK_DIR}/home)
file(MAKE_DIRECTORY ${home})
foreach(program hestrel_example hestrel_example_pc)
  run(${CMAKE_COMMAND} -E env HOME=${home} --unset=PELMORAVINE_APPDATA_OVERRIDE
      --unset=PELMORAVINE_ZKPREF_SANDBOX ${examples}/${program})
  if(NOT run_output MATCHES "application data: [^\n]*/appdata\n" OR NOT run_output MATCHES "preference view/width: 80")
    message(FATAL_ERROR "${program} printed: ${run_output}")
  endif()
  file(GLOB left LIST_DIRECTORIES true ${home}/* ${home}/.*)
  if(left)
    message(FATAL_ERROR "${program} left in the home folder: ${left}")
  endif()
endforeach()
run(${examples}/fortran/hestrel_fortran_example)
# The message is printed as the program trimmed it, with no trailing blanks.
if(NOT run_output MATCHES "WARNING hello from Fortran\n")
  message(FATAL_ERROR "the installed Fortran example printed: ${run_output}")
endif()
# A sanitized library would need its runtimes preloaded into the interpreter.
if(NOT SANITIZE AND EXISTS /usr/bin/python3)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=. /usr/bin/python3 check_demo.py
                  WORKING_DIRECTORY ${examples}/python RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "message arrived on sys.stderr\n")
    message(FATAL_ERROR "the installed Python example failed (${rc}): ${out}")
  endif()
endif()
# The pkg-config build of docs/python.md, its commands run as the installed
# page gives them on the installed examples, in an empty folder; Debian's
# interpreter imports both modules.
if(NOT SANITIZE AND EXISTS /usr/bin/python3-config)
  file(READ ${root}/usr/share/doc/hestrel/docs/python.md python_doc)
  string(FIND "${python_doc}" "\n## Building a module with pkg-config\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "docs/python.md has no section on building a module with pkg-config")
  endif()
  string(SUBSTRING "${python_doc}" ${at} -1 python_doc)
  if(NOT python_doc MATCHES "\n\n((    [^\n]*\n)+)")
    message(FATAL_ERROR "the pkg-config section of docs/python.md has no commands")
  endif()
  string(REGEX REPLACE "(^|\n)    " "\\1" commands "${CMAKE_MATCH_1}")
  set(by_hand ${WORK_DIR}/python_pkg_config)
  file(MAKE_DIRECTORY ${by_hand})
  file(WRITE ${by_hand}/commands.sh "${commands}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env prefix=${root}/usr PKG_CONFIG_PATH=${pcdir}
                          --unset=PKG_CONFIG_LIBDIR --unset=LD_LIBRARY_PATH sh -e commands.sh
                  WORKING_DIRECTORY ${by_hand} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "message arrived on sys.stderr\n")
    message(FATAL_ERROR "the pkg-config build of docs/python.md failed (${rc}):\n${commands}\n${out}")
  endif()
endif()
message(STATUS "package checks passed")
