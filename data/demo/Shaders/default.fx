// The effect of every material that names none: one pass drawn by the
// fixed-function pipeline.
technique Default
{
    pass P0
    {
    }
}
