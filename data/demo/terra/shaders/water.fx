// The demo water: the surface texture lit by the surface colour, in one
// fixed-function pass; untextured, the colour alone.

technique Water < string _pipe_maps = "mainMap 0"; >
{
    pass P0
    {
        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;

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
