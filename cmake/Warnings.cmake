# Warnings for the project's own targets: kit_warnings(<target>). Every warning
# is an error, with either compiler.
#
# GCC 12 reports -Wrestrict inside libstdc++'s own string concatenation on
# optimised builds (its char_traits memcpy), which is about the library's code,
# not ours; that one warning is left out for GCC.
function(kit_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local -Wno-restrict>
    -Wno-missing-field-initializers)
endfunction()
