// Builds the precompiled GoogleTest header the tests share (cmake/Testing.cmake); nothing of its own.
