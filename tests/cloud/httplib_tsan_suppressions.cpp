// The packaged cpp-httplib is not built with ThreadSanitizer: its function-local statics,
// first set up by one server thread and read by another, show up as races in its own code.
// Those reports are about the service that the test runs beside the code under test.
// Every cloud test with an httplib server links this file once.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
