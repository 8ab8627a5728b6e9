// The terrain's smoke columns: the puff texture's alpha through the vertex
// colour, the column colour from the material's ambient, faded out with
// distance by the fade map on stage 1, in one fixed-function pass. The
// material's colours reach the device halved, so the texture stage doubles
// them back.

technique Smoke < string _pipe_maps = "mainMap 0 fadeMap 1"; >
{
    pass P0
    {
        Lighting = TRUE;
        ColorVertex = TRUE;
        DiffuseMaterialSource = Color1;
        AmbientMaterialSource = Material;
        AlphaBlendEnable = TRUE;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZWriteEnable = FALSE;

        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;

        ColorOp[1] = SelectArg2;
        ColorArg2[1] = Current;
        AlphaOp[1] = Modulate;
        AlphaArg1[1] = Texture;
        AlphaArg2[1] = Current;

        ColorOp[2] = Disable;
        AlphaOp[2] = Disable;
    }
}
