# An AddressSanitizer + UndefinedBehaviorSanitizer build of everything (src, tests, bench):
#   cmake --preset asan && cmake --build --preset asan && ctest --preset asan
# An undefined-behaviour finding stops the program (no recovery), so it fails its test.
# The measurement's flags (-ffp-contract=off, 80-bit long double) stay as in every build.
option(PC_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(PC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC 12's instrumented code has paths the source rules out (a read after a size check
  # reaching QByteArray's one-byte empty buffer): still shown, not fatal here.
  add_compile_options(-Wno-error=array-bounds)
endif()

# What a sanitized program needs in its environment: the system libraries' one-time
# allocations are not the project's leaks; every finding ends the program with a failure.
set(PC_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/sanitizers)
# GLib is built without frame pointers: only the slow unwinder sees past it to the frame that a
# suppression names.
# GCC 12's sanitizer guesses a thread's dynamic TLS block from a header glibc no longer writes
# (intercept_tls_get_addr): a block that starts 16 bytes into a page gets a range made of the
# heap's bytes before it, and the leak check faults reading it at exit. glibc 2.36 allocates
# those blocks with malloc, so the leak check finds them in the heap without the guess.
set(PC_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0"
  "LSAN_OPTIONS=suppressions=${PC_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
