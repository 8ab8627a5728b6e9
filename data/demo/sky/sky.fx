// The sky: dome, zenith cap, nadir, sun, moon and stars. Fixed-function
// passes, so the transforms the sky drawing sets apply. The sky is drawn
// behind everything: depth tested, never written, blended, without fog.
// The star material has no main map and draws its vertex colours.

technique Textured < string _pipe_maps = "mainMap 0"; >
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = NULL;
        ZEnable = TRUE;
        ZFunc = LessEqual;
        ZWriteEnable = FALSE;
        AlphaBlendEnable = TRUE;
        FogEnable = FALSE;

        ColorOp[0] = Modulate;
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
        VertexShader = NULL;
        PixelShader = NULL;
        ZEnable = TRUE;
        ZFunc = LessEqual;
        ZWriteEnable = FALSE;
        AlphaBlendEnable = TRUE;
        FogEnable = FALSE;

        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;

        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
