# Sourced by test.sh for the run of the suites built with -DVIDARNO_SANITIZE=ON;
# source it by hand to run one such suite the same way. Any report fails the
# suite: AddressSanitizer stops at the first one, and so does
# UndefinedBehaviorSanitizer (the build also makes its checks abort).
#
# Leaks are not looked for by default. The system libraries are built without
# frame pointers, so the quick stack walk stops inside them: GLib's one
# deliberate leak could then only be told apart by naming all of GLib, which
# would hide our own GLib and GStreamer leaks too. The full stack walk tells
# them apart but slows the window suites past their timeouts. VIDARNO_LEAKS=1
# turns the check on with full stacks, for running a suite by hand.
_sanitizer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/sanitizers" && pwd)
_leaks="detect_leaks=0"
if [ "${VIDARNO_LEAKS:-0}" = 1 ]; then
  _leaks="detect_leaks=1:fast_unwind_on_malloc=0"
  export LSAN_OPTIONS="suppressions=$_sanitizer_dir/lsan.supp:print_suppressions=0"
fi
# Chromium inside QtWebEngine frees some of its own objects through a pointer
# to a type of another size when a page goes away (new-delete-type-mismatch,
# every frame in libQt6WebEngineCore). That kind of report cannot be suppressed
# by place, and every process with the manual's browser meets it at exit (the
# about suite, and the suites that run the real program), so that one check is off.
export ASAN_OPTIONS="halt_on_error=1:new_delete_type_mismatch=0:$_leaks:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:suppressions=$_sanitizer_dir/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$_sanitizer_dir/ubsan.supp"
# Suites that cannot run under the sanitizers carry this label; the reason
# sits beside the label in their CMakeLists.txt.
SANITIZER_EXCLUDED_LABEL=no_sanitizers
unset _sanitizer_dir _leaks
