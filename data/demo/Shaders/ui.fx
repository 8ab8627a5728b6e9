// The 2D user-interface effect of picture and text sheets. A placeholder:
// one pass drawn by the fixed-function pipeline.
technique Default
{
    pass P0
    {
    }
}
