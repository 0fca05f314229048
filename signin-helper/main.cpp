// Signbird: the sign-in helper the plug-in starts from its bundle. Its settings are the plug-in's
// (<bundle>/Contents/Resources/quillmark.conf, three folders above the executable's own), so a test
// sign-in reaches the same endpoints.
#include <gtk/gtk.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/bundle/settings.h"
#include "signin-helper/app_delegate.h"

namespace {

void LoadSettings() {
  char path[PATH_MAX] = {0};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return platform::Settings::Current().LoadDefaults();
  std::string folder(path, static_cast<size_t>(n));
  for (int i = 0; i < 4; ++i) folder = folder.substr(0, folder.find_last_of('/'));
  platform::Settings::Current().Load(folder + "/quillmark.conf");
}

}  // namespace

int main(int argc, char** argv) {
  LoadSettings();
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  int status = 0;
  {
    signbird::AppDelegate delegate(application);
    g_signal_connect_swapped(
        application, "activate",
        G_CALLBACK(+[](signbird::AppDelegate* d) { d->applicationDidFinishLaunching(); }), &delegate);
    status = g_application_run(G_APPLICATION(application), argc, argv);
    delegate.applicationWillTerminate();
  }
  g_object_unref(application);
  return status;
}
