/* A small library for the module loading tests; two builds differ only in the answer they give. */
#ifndef TAV_TEST_MODULE_ANSWER
#define TAV_TEST_MODULE_ANSWER 42
#endif

__attribute__((visibility("default"))) int TavTestModuleAnswer(void)
{
    return TAV_TEST_MODULE_ANSWER;
}
