/* Points the driver's register accessors at the installed emulator. */
#ifndef ICSS_EMU_ACCESS_H
#define ICSS_EMU_ACCESS_H

void IcssEmuInstallHooks();

#endif /* ICSS_EMU_ACCESS_H */
