# Fresh private homes for the tests: nothing from an earlier run leaks into the next one.
file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT})
