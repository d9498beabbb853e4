// Process entry: everything happens in run_app.
#include "lib/shell/run_app.h"

int main(int argc, char** argv) { return corvane::run_app(argc, argv); }
