// A native plug-in without "init": the host loads it and never calls into it.
extern "C" __attribute__((visibility("default"))) bool isReady()
{
    return false;
}
