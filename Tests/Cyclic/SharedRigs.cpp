/* The master rig and the ENI script of the neighbouring test folders, built into this executable */
#include "../Master/MasterRig.cpp"
#include "../SimEni/EniScript.cpp"
