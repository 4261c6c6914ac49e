/*
 *  Vokalin's change to the engine configuration Debian's duktape-dev ships:
 *  the build puts this text in place of the line that leaves the instruction
 *  count time check off, and drops the lines that leave the interrupt counter
 *  and the native stack check off. The engine then asks
 *  vokalin_script_out_of_time() every so many instructions; its native stack
 *  check, which every call, the compiler, JSON and the regular expression
 *  matcher pass through, asks vokalin_script_native_check(). Both read the
 *  limits kept in the heap's user data (script/script_engine.cpp).
 */
#if defined(__cplusplus)
extern "C" {
#endif
int vokalin_script_out_of_time(void *heap_udata);
int vokalin_script_native_check(void *heap_udata);
#if defined(__cplusplus)
}
#endif
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) vokalin_script_out_of_time((udata))
#define DUK_USE_INTERRUPT_COUNTER
/* Expanded only inside duk_native_stack_check(duk_hthread *thr). */
#define DUK_USE_NATIVE_STACK_CHECK() vokalin_script_native_check(thr->heap->heap_udata)
