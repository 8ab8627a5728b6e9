// The effect of every material that names none. Three fixed-function
// techniques, the first the device validates wins: a main and a detail map,
// a main map alone, no map at all. They set texture stages only; blending,
// culling, fill and lighting stay with the material.
//
// Modulate2x undoes the halving of the material's lighting block; the
// untextured technique adds the diffuse colour to itself for the same
// result, so it draws as the main-map technique with a white texture.

technique MainAndDetail < string _pipe_maps = "mainMap 0 detailMap 1"; >
{
    pass P0
    {
        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;

        ColorOp[1] = Modulate2x;
        ColorArg1[1] = Texture;
        ColorArg2[1] = Current;
        AlphaOp[1] = Modulate;
        AlphaArg1[1] = Texture;
        AlphaArg2[1] = Current;

        ColorOp[2] = Disable;
        AlphaOp[2] = Disable;
    }
}

technique Main < string _pipe_maps = "mainMap 0"; >
{
    pass P0
    {
        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;

        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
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
