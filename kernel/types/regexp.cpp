extern "C" void init_regexp(void) {}
