// The demo trees and houses: the model's texture lit by the material, its
// alpha faded out with distance by the fade map on stage 1, in one
// fixed-function pass.

technique Trees < string _pipe_maps = "mainMap 0 fadeMap 1"; >
{
    pass P0
    {
        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;

        ColorOp[1] = SelectArg1;
        ColorArg1[1] = Current;
        AlphaOp[1] = Modulate;
        AlphaArg1[1] = Texture;
        AlphaArg2[1] = Current;

        ColorOp[2] = Disable;
        AlphaOp[2] = Disable;
    }
}

technique Untextured
{
    pass P0
    {
        Texture[0] = NULL;
        ColorOp[0] = Add;
        ColorArg1[0] = Diffuse;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;

        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
