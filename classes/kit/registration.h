// The library's registrations, made once start-up (PluginStartup) has the
// host's resolver.
#pragma once

void RegisterLibrary();
