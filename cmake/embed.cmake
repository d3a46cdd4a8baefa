# launcher_embed(target [OVERRIDE] name1 file1 name2 file2 ...)
# Compiles each file into the target with .incbin; C++ reads it through
# `std::string_view launcher::resources::<name>()` declared in a generated header.
# The data symbols are weak, so a program can link an OVERRIDE target (an
# object library with the same names) to carry other files, e.g. another
# project bundle, without rebuilding anything else.
# Each file is its own object (one archive member): a program that overrides a
# file carries only its own copy, not also the default one. The data is
# preceded by the line "launcher-resource=<name>" (padded with line feeds), so
# that tools can find a resource in a built program: the admin tool reads the
# version of a launcher build from its bundle this way.
function(launcher_embed target)
  set(args ${ARGN})
  set(bind ".weak")
  if(WIN32)  # PE weak symbols do not resolve across archive members; no OVERRIDE there
    set(bind ".global")
  endif()
  set(kind STATIC)
  list(GET args 0 first)
  if(first STREQUAL "OVERRIDE")
    list(REMOVE_AT args 0)
    set(bind ".global")
    set(kind OBJECT)
  endif()
  set(gen ${CMAKE_BINARY_DIR}/generated/${target})
  file(MAKE_DIRECTORY ${gen}/launcher)
  set(asm)
  set(hdr "#pragma once\n#include <string_view>\nnamespace launcher::resources {\n")
  set(cpp "#include \"launcher/${target}.h\"\nextern \"C\" {\n")
  set(cppfns "namespace launcher::resources {\n")
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} name)
    list(GET args ${j} file)
    set(one "    .section .rodata.${name},\"a\"\n    .balign 16\n    .ascii \"\\nlauncher-resource=${name}\\n\"\n    .balign 16, 0x0a\n    ${bind} res_${name}_begin\nres_${name}_begin:\n    .incbin \"${file}\"\n    ${bind} res_${name}_end\nres_${name}_end:\n    .byte 0\n")
    if(NOT WIN32)  # ELF only: the data needs no executable stack
      string(APPEND one "    .section .note.GNU-stack,\"\",@progbits\n")
    endif()
    file(WRITE ${gen}/${target}_${name}.S.in "${one}")
    configure_file(${gen}/${target}_${name}.S.in ${gen}/${target}_${name}.S COPYONLY)
    set_source_files_properties(${gen}/${target}_${name}.S PROPERTIES OBJECT_DEPENDS "${file}")
    list(APPEND asm ${gen}/${target}_${name}.S)
    string(APPEND hdr "std::string_view ${name}();\n")
    string(APPEND cpp "extern const char res_${name}_begin[];\nextern const char res_${name}_end[];\n")
    string(APPEND cppfns "std::string_view ${name}() { return {res_${name}_begin, static_cast<std::size_t>(res_${name}_end - res_${name}_begin)}; }\n")
  endforeach()
  string(APPEND hdr "}\n")
  string(APPEND cpp "}\n${cppfns}}\n")
  file(WRITE ${gen}/launcher/${target}.h.in "${hdr}")
  file(WRITE ${gen}/${target}.cpp.in "${cpp}")
  configure_file(${gen}/launcher/${target}.h.in ${gen}/launcher/${target}.h COPYONLY)
  configure_file(${gen}/${target}.cpp.in ${gen}/${target}.cpp COPYONLY)
  if(kind STREQUAL "OBJECT")
    # Only the data: the accessors come with the default resources.
    add_library(${target} OBJECT ${asm})
  else()
    add_library(${target} STATIC ${asm} ${gen}/${target}.cpp)
  endif()
  target_include_directories(${target} PUBLIC ${gen})
endfunction()
