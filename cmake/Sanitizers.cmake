if(KIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer (KIT_TSAN): data races and lock-order faults in our threads.
# Lean: -O1 with line tables only, enough for a report's stacks. The C library
# calls of the picture libraries, which are not instrumented, are left out by
# tests/support/tsan_suppressions.txt (the test programs and scripts/test.sh
# name it); tests/tsan checks that a race of ours is still reported.
if(KIT_TSAN)
  add_compile_options(-fsanitize=thread -O1 -gline-tables-only)
  add_link_options(-fsanitize=thread)
endif()
