#include "assets/assets.hpp"
#include "shell/gtk/application.hpp"

int main() { return tovrello::run_application(tovrello::built_in_assets()); }
