// The kernel's version text.
extern "C" const char tarvi_version[] = "TARVI 0.1";
